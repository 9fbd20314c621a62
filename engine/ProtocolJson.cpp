#include "engine/ProtocolJson.h"

#include <cmath>
#include <limits>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr int kMaxDepth = 64;

Json ToJsonAt(const JSValue& value, const RemoteObjectJson& remoteObject, int depth)
{
    if (depth > kMaxDepth) {
        return nullptr;
    }
    if (value.IsBoolean()) {
        return value.ToBoolean();
    }
    if (value.IsInteger()) {
        return value.ToInteger();
    }
    if (value.IsDouble()) {
        const double number = value.ToDouble();
        return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    if (value.IsString()) {
        return ToUtf8(value.ToString());
    }
    if (value.IsArray()) {
        Json array = Json::array();
        const JSArray& elements = value.ToArray();
        for (uint32_t i = 0; i < elements.Size(); ++i) {
            array.push_back(ToJsonAt(elements[i], remoteObject, depth + 1));
        }
        return array;
    }
    if (value.IsObject()) {
        const JSObject& object = value.ToObject();
        if (object.RemoteId() != 0) {
            return remoteObject ? remoteObject(object.RemoteId()) : Json(nullptr);
        }
        Json members = Json::object();
        for (const WebString& name : object.GetPropertyNames()) {
            members[ToUtf8(name)] = ToJsonAt(object.GetProperty(name), remoteObject, depth + 1);
        }
        return members;
    }
    return nullptr;
}

JSValue FromJsonAt(const Json& json, int depth)
{
    if (depth > kMaxDepth) {
        return {};
    }
    switch (json.type()) {
    case Json::value_t::null:
        return JSValue::Null();
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer: {
        const auto number = json.get<int64_t>();
        if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) {
            return static_cast<int32_t>(number);
        }
        return static_cast<double>(number);
    }
    case Json::value_t::number_unsigned: {
        const auto number = json.get<uint64_t>();
        if (number <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            return static_cast<int32_t>(number);
        }
        return static_cast<double>(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return WebStringFromUtf8(json.get_ref<const std::string&>());
    case Json::value_t::array: {
        JSArray array;
        for (const Json& element : json) {
            array.Push(FromJsonAt(element, depth + 1));
        }
        return array;
    }
    case Json::value_t::object: {
        JSObject object;
        for (const auto& [name, member] : json.items()) {
            object.SetProperty(WebStringFromUtf8(name), FromJsonAt(member, depth + 1));
        }
        return object;
    }
    default:
        return {};
    }
}

} // namespace

const Json& Field(const Json& object, const char* name)
{
    static const Json missing;
    if (!object.is_object()) {
        return missing;
    }
    const auto found = object.find(name);
    return found == object.end() ? missing : *found;
}

std::string StringField(const Json& object, const char* name)
{
    const Json& field = Field(object, name);
    return field.is_string() ? field.get<std::string>() : std::string();
}

int64_t IntField(const Json& object, const char* name, int64_t fallback)
{
    const Json& field = Field(object, name);
    if (field.is_number_integer()) {
        return field.get<int64_t>();
    }
    if (field.is_number_float()) {
        const double number = field.get<double>();
        if (std::isfinite(number) && std::fabs(number) < 9.0e18) {
            return static_cast<int64_t>(number);
        }
    }
    return fallback;
}

double NumberField(const Json& object, const char* name, double fallback)
{
    const Json& field = Field(object, name);
    return field.is_number() ? field.get<double>() : fallback;
}

bool BoolField(const Json& object, const char* name, bool fallback)
{
    const Json& field = Field(object, name);
    return field.is_boolean() ? field.get<bool>() : fallback;
}

std::string DumpJson(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json ParseJson(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

Json ToJson(const JSValue& value, const RemoteObjectJson& remoteObject) { return ToJsonAt(value, remoteObject, 0); }

JSValue FromJson(const Json& json) { return FromJsonAt(json, 0); }

} // namespace NexluminaBootStrapper::Engine
