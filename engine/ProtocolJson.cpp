#include "engine/ProtocolJson.h"

#include "base/KeyedStringHash.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr int kMaxDepth = 64;

// The closing quote of the string whose content begins at `from`: one that no backslash escapes.
std::size_t StringEnd(std::string_view text, std::size_t from)
{
    for (std::size_t quote = text.find('"', from); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote;
        }
    }
    return std::string_view::npos;
}

bool IsHighSurrogateEscape(std::string_view escape)
{
    return escape.size() == 6 && (escape[2] == 'd' || escape[2] == 'D') &&
           std::string_view("89abAB").find(escape[3]) != std::string_view::npos;
}

// How much of a string's content, `most` bytes at the most, ends on a whole escape and character.
std::size_t CutLength(std::string_view content, std::size_t most)
{
    if (content.size() <= most) {
        return content.size();
    }
    std::size_t length = 0;
    while (length < most) {
        std::size_t step = 1;
        if (content[length] == '\\') {
            step = content.substr(length + 1, 1) == "u" ? 6 : 2;
            // Escaped surrogates of one character stay together.
            step = step == 6 && IsHighSurrogateEscape(content.substr(length, 6)) ? 12 : step;
        }
        if (length + step > most) {
            break;
        }
        length += step;
    }
    while (length > 0 && (static_cast<unsigned char>(content[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

// Builds a JSON text's value as the library's own parser does, a later member of a name taking the
// earlier one's value, but finds a member's name in an index of its object: the library's ordered
// object looks a name up among all the members before it, a cost in the square of their number,
// and a page fills an object with as many as it likes.
class ValueBuilder {
public:
    bool null() { return Put(nullptr); }
    bool boolean(bool value) { return Put(value); }
    bool number_integer(Json::number_integer_t value) { return Put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return Put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return Put(value); }
    bool string(Json::string_t& value) { return Put(std::move(value)); }
    bool binary(Json::binary_t& value) { return Put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Enter(Json::object()); }
    bool start_array(std::size_t) { return Enter(Json::array()); }
    bool end_object() { return Leave(); }
    bool end_array() { return Leave(); }
    bool key(Json::string_t& name)
    {
        Container& object = open_.back();
        auto& members = object.value->get_ref<Json::object_t&>();
        const auto [named, isNew] = object.names.try_emplace(name, members.size());
        if (isNew) {
            members.emplace_back(std::move(name), nullptr);
        }
        object.member = &(members.begin() + static_cast<std::ptrdiff_t>(named->second))->second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json Take() { return std::move(root_); }

private:
    // An object or array still open: the ones around it do not grow until it is closed, so that
    // where it is stays valid.
    struct Container {
        Json* value;
        // Keyed, so that a page cannot send names that share one bucket.
        std::unordered_map<std::string, std::size_t, KeyedBytesHasher> names;
        Json* member = nullptr;
    };

    // Where the next value goes.
    Json* Slot()
    {
        if (open_.empty()) {
            return &root_;
        }
        Container& top = open_.back();
        if (top.value->is_array()) {
            top.value->get_ref<Json::array_t&>().emplace_back();
            return &top.value->back();
        }
        return top.member;
    }
    bool Put(Json value)
    {
        *Slot() = std::move(value);
        return true;
    }
    bool Enter(Json container)
    {
        Json* slot = Slot();
        *slot = std::move(container);
        open_.push_back({slot, {}, nullptr});
        return true;
    }
    bool Leave()
    {
        open_.pop_back();
        return true;
    }

    std::vector<Container> open_;
    Json root_;
};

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
        // The names of a JSON object differ already.
        JSObject object;
        for (const auto& [name, member] : json.items()) {
            object.AddProperty(WebStringFromUtf8(name), FromJsonAt(member, depth + 1));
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

Json ParseJson(std::string_view text)
{
    ValueBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        return Json(Json::value_t::discarded);
    }
    return builder.Take();
}

std::string CutJsonStrings(std::string_view text, std::size_t most)
{
    std::string cut;
    cut.reserve(std::min(text.size(), std::size_t(1) << 20));
    std::size_t at = 0;
    // What follows a string's closing quote is no string's content.
    for (std::size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', at + 1)) {
        const std::size_t close = StringEnd(text, open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view content = text.substr(open + 1, close - open - 1);
        cut.append(text.substr(at, open + 1 - at)).append(content.substr(0, CutLength(content, most)));
        at = close;
    }
    cut.append(text.substr(at));
    return cut;
}

Json ToJson(const JSValue& value, const RemoteObjectJson& remoteObject) { return ToJsonAt(value, remoteObject, 0); }

JSValue FromJson(const Json& json) { return FromJsonAt(json, 0); }

} // namespace NexluminaBootStrapper::Engine
