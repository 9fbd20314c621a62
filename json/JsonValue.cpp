#include "json/JsonValue.h"

#include "base/TextConversion.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonText.h"

namespace NexluminaBootStrapper {

void JsonValue::ObjectDeleter::operator()(JsonObject* object) const
{
    delete object;
}

void JsonValue::ListDeleter::operator()(JsonMemberList* list) const
{
    delete list;
}

JsonValue::JsonValue() = default;

JsonValue::JsonValue(const JsonValue& other) : payload_(CopyPayload(other)) {}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    Assign(other);
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

void JsonValue::SetObject(JsonObject* object)
{
    Store<JsonTypeObject>(object);
}

void JsonValue::SetNull()
{
    SetObject(nullptr);
}

void JsonValue::SetSerializable(const JsonObjectSerializable* object)
{
    SetObject(object == nullptr ? nullptr : object->ToJsonObject());
}

void JsonValue::SetArray(JsonMemberList* list)
{
    Store<JsonTypeArray>(list);
}

void JsonValue::SetString(const String& text)
{
    Store<JsonTypeString>(text);
}

void JsonValue::SetString(const char* text)
{
    SetString(String(AnsiToWide(text).Get()));
}

void JsonValue::SetInt(int32_t number)
{
    Store<JsonTypeInteger>(number);
}

void JsonValue::SetUInt(uint32_t number)
{
    SetInt(static_cast<int32_t>(number));
}

void JsonValue::SetUInt8(uint8_t number)
{
    SetInt(number);
}

void JsonValue::SetBool(bool flag)
{
    Store<JsonTypeBoolean>(flag);
}

void JsonValue::SetFloat(float number)
{
    Store<JsonTypeFloat>(number);
}

void JsonValue::SetDateTime(const DateTime& date)
{
    Store<JsonTypeDate>(date);
}

void JsonValue::SetCustom(JsonObjectSerializable* object)
{
    Store<JsonTypeSerializable>(object);
}

JsonValueType JsonValue::GetType() const
{
    return static_cast<JsonValueType>(payload_.index());
}

JsonObject* JsonValue::GetObject()
{
    const auto* object = std::get_if<JsonTypeObject>(&payload_);
    return object == nullptr ? nullptr : object->get();
}

const JsonObject* JsonValue::GetObject() const
{
    const auto* object = std::get_if<JsonTypeObject>(&payload_);
    return object == nullptr ? nullptr : object->get();
}

JsonMemberList* JsonValue::GetArray()
{
    const auto* list = std::get_if<JsonTypeArray>(&payload_);
    return list == nullptr ? nullptr : list->get();
}

const JsonMemberList* JsonValue::GetArray() const
{
    const auto* list = std::get_if<JsonTypeArray>(&payload_);
    return list == nullptr ? nullptr : list->get();
}

String JsonValue::GetString() const
{
    const auto* text = std::get_if<JsonTypeString>(&payload_);
    return text == nullptr ? String() : *text;
}

int32_t JsonValue::GetInt() const
{
    const auto* number = std::get_if<JsonTypeInteger>(&payload_);
    return number == nullptr ? 0 : *number;
}

uint32_t JsonValue::GetUInt() const
{
    return static_cast<uint32_t>(GetInt());
}

int64_t JsonValue::GetInt64() const
{
    return GetInt();
}

bool JsonValue::GetBool() const
{
    const auto* flag = std::get_if<JsonTypeBoolean>(&payload_);
    return flag != nullptr && *flag;
}

double JsonValue::GetDouble() const
{
    if (const auto* number = std::get_if<JsonTypeFloat>(&payload_)) {
        return *number;
    }
    return GetInt();
}

DateTime JsonValue::GetDateTime() const
{
    const auto* date = std::get_if<JsonTypeDate>(&payload_);
    return date == nullptr ? DateTime() : *date;
}

JsonObjectSerializable* JsonValue::GetCustom() const
{
    const auto* object = std::get_if<JsonTypeSerializable>(&payload_);
    return object == nullptr ? nullptr : *object;
}

void JsonValue::Assign(const JsonValue& other)
{
    if (&other == this) {
        return;
    }
    // Copied before the old payload goes: the source may live inside it.
    payload_ = CopyPayload(other);
}

JsonValue::Payload JsonValue::CopyPayload(const JsonValue& other)
{
    const Payload& from = other.payload_;
    switch (other.GetType()) {
    case JsonTypeEmpty: break;
    case JsonTypeObject: return Payload(std::in_place_index<JsonTypeObject>, new JsonObject(other.GetObject()));
    case JsonTypeArray: {
        const JsonMemberList* list = other.GetArray();
        auto* copy = list == nullptr ? new JsonMemberList : new JsonMemberList(*list);
        return Payload(std::in_place_index<JsonTypeArray>, copy);
    }
    case JsonTypeString: return Payload(std::in_place_index<JsonTypeString>, std::get<JsonTypeString>(from));
    case JsonTypeInteger: return Payload(std::in_place_index<JsonTypeInteger>, std::get<JsonTypeInteger>(from));
    case JsonTypeFloat: return Payload(std::in_place_index<JsonTypeFloat>, static_cast<float>(other.GetDouble()));
    case JsonTypeBoolean: return Payload(std::in_place_index<JsonTypeBoolean>, std::get<JsonTypeBoolean>(from));
    case JsonTypeDate: return Payload(std::in_place_index<JsonTypeDate>, std::get<JsonTypeDate>(from));
    case JsonTypeSerializable:
        return Payload(std::in_place_index<JsonTypeSerializable>, std::get<JsonTypeSerializable>(from));
    }
    return Payload();
}

void JsonValue::Clear()
{
    payload_ = Payload();
}

String JsonValue::ToJsonText() const
{
    std::u16string text;
    AppendJsonText(text);
    return String(static_cast<uint32_t>(text.size()), text.data());
}

void JsonValue::AppendJsonText(std::u16string& out) const
{
    switch (GetType()) {
    case JsonTypeObject:
        if (const JsonObject* object = GetObject()) {
            object->AppendJsonText(out);
        } else {
            out += u"null";
        }
        break;
    case JsonTypeArray:
        if (const JsonMemberList* list = GetArray()) {
            list->AppendJsonText(out);
        } else {
            out += u"[]";
        }
        break;
    case JsonTypeString: AppendJsonQuoted(out, std::get_if<JsonTypeString>(&payload_)->View()); break;
    case JsonTypeInteger: out += IntToString(GetInt()).View(); break;
    case JsonTypeFloat: AppendJsonFloat(out, *std::get_if<JsonTypeFloat>(&payload_)); break;
    case JsonTypeBoolean: out += GetBool() ? u"true" : u"false"; break;
    case JsonTypeDate: out += GetDateTime().ToJsonText().View(); break;
    case JsonTypeEmpty:
    case JsonTypeSerializable: break;
    }
}

} // namespace NexluminaBootStrapper
