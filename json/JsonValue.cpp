#include "json/JsonValue.h"

#include "base/TextConversion.h"
#include "json/JsonArena.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonText.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

template <class Block>
Block* HeapBlock(std::size_t bytes)
{
    void* const block = std::malloc(bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<Block*>(block);
}

// A container in a parsed tree's storage is ended in place; the storage goes with the tree.
template <class Container>
void ReleaseContainer(Container* container, bool inArena)
{
    if (container != nullptr && inArena) {
        container->~Container();
    } else {
        delete container;
    }
}

} // namespace

JsonValue::JsonValue(const JsonValue& other)
{
    CopyFrom(other);
}

JsonValue::JsonValue(JsonValue&& other) noexcept
{
    TakeFrom(other);
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    Assign(other);
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    if (&other != this) {
        // Taken before the old payload goes: the source may live inside it.
        JsonValue taken(std::move(other));
        MarkChanged();
        Release();
        TakeFrom(taken);
    }
    return *this;
}

JsonValue::~JsonValue()
{
    Release();
}

void JsonValue::SetObject(JsonObject* object)
{
    Replace(JsonTypeObject, Payload{.object = object});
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
    Replace(JsonTypeArray, Payload{.list = list});
}

void JsonValue::SetString(const String& text)
{
    // Built before the old payload goes: the text may live inside it.
    Text* block = nullptr;
    if (!text.IsEmpty()) {
        block = HeapBlock<Text>(Text::BytesFor(text.Length()));
        block->length = text.Length();
        std::memcpy(block->Units(), text.CStr(), std::size_t{text.Length()} * sizeof(char16_t));
    }
    Replace(JsonTypeString, Payload{.text = block});
}

void JsonValue::SetString(const char* text)
{
    SetString(String(AnsiToWide(text).Get()));
}

void JsonValue::SetInt(int32_t number)
{
    Replace(JsonTypeInteger, Payload{.integer = number});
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
    Replace(JsonTypeBoolean, Payload{.flag = flag});
}

void JsonValue::SetFloat(float number)
{
    Replace(JsonTypeFloat, Payload{.real = number});
}

void JsonValue::SetDateTime(const DateTime& date)
{
    Replace(JsonTypeDate, Payload{.seconds = date.GetSeconds()});
}

void JsonValue::SetCustom(JsonObjectSerializable* object)
{
    Replace(JsonTypeSerializable, Payload{.custom = object});
}

JsonObject* JsonValue::GetObject()
{
    return type_ == JsonTypeObject ? payload_.object : nullptr;
}

const JsonObject* JsonValue::GetObject() const
{
    return type_ == JsonTypeObject ? payload_.object : nullptr;
}

JsonMemberList* JsonValue::GetArray()
{
    return type_ == JsonTypeArray ? payload_.list : nullptr;
}

const JsonMemberList* JsonValue::GetArray() const
{
    return type_ == JsonTypeArray ? payload_.list : nullptr;
}

std::u16string_view JsonValue::TextView() const
{
    return type_ != JsonTypeString || payload_.text == nullptr ? std::u16string_view() : payload_.text->View();
}

String JsonValue::GetString() const
{
    // Every unit as stored, NUL units too.
    return StringOf(TextView());
}

int32_t JsonValue::GetInt() const
{
    return type_ == JsonTypeInteger ? payload_.integer : 0;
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
    return type_ == JsonTypeBoolean && payload_.flag;
}

double JsonValue::GetDouble() const
{
    if (type_ == JsonTypeFloat) {
        return payload_.real;
    }
    return GetInt();
}

DateTime JsonValue::GetDateTime() const
{
    return DateTime(type_ == JsonTypeDate ? payload_.seconds : 0);
}

JsonObjectSerializable* JsonValue::GetCustom() const
{
    return type_ == JsonTypeSerializable ? payload_.custom : nullptr;
}

void JsonValue::Assign(const JsonValue& other)
{
    if (&other == this) {
        return;
    }
    // Copied before the old payload goes: the source may live inside it.
    JsonValue copy(other);
    MarkChanged();
    Release();
    TakeFrom(copy);
}

void JsonValue::Clear()
{
    MarkChanged();
    Release();
}

void JsonValue::MarkChanged()
{
    if (inArena_) {
        JsonArena::MarkChanged(this);
    }
}

void JsonValue::Replace(JsonValueType type, Payload payload)
{
    MarkChanged();
    Release();
    type_ = type;
    payload_ = payload;
}

void JsonValue::Release()
{
    switch (type_) {
    case JsonTypeObject: ReleaseContainer(payload_.object, payloadInArena_); break;
    case JsonTypeArray: ReleaseContainer(payload_.list, payloadInArena_); break;
    case JsonTypeString:
        if (!payloadInArena_) {
            std::free(payload_.text);
        }
        break;
    default: break;
    }
    type_ = JsonTypeEmpty;
    payload_ = Payload{nullptr};
    payloadInArena_ = false;
}

void JsonValue::CopyFrom(const JsonValue& other)
{
    switch (other.type_) {
    case JsonTypeEmpty: break;
    case JsonTypeObject: payload_.object = new JsonObject(other.payload_.object); break;
    case JsonTypeArray:
        payload_.list = other.payload_.list == nullptr ? new JsonMemberList : new JsonMemberList(*other.payload_.list);
        break;
    case JsonTypeString:
        if (const Text* text = other.payload_.text) {
            payload_.text = HeapBlock<Text>(Text::BytesFor(text->length));
            std::memcpy(payload_.text, text, Text::BytesFor(text->length));
        }
        break;
    case JsonTypeFloat: payload_.real = static_cast<float>(other.GetDouble()); break;
    default: payload_ = other.payload_; break;
    }
    type_ = other.type_;
}

void JsonValue::TakeFrom(JsonValue& other)
{
    if (other.payloadInArena_) {
        CopyFrom(other);
        return;
    }
    type_ = std::exchange(other.type_, JsonTypeEmpty);
    payload_ = std::exchange(other.payload_, Payload{nullptr});
}

String JsonValue::ToJsonText() const
{
    return StringWritten([this](JsonTextBuffer& out) { AppendJsonText(out); });
}

void JsonValue::AppendJsonText(std::u16string& out) const
{
    AppendWritten(out, [this](JsonTextBuffer& buffer) { AppendJsonText(buffer); });
}

void JsonValue::AppendJsonText(JsonTextBuffer& out) const
{
    switch (type_) {
    case JsonTypeObject:
        if (payload_.object != nullptr) {
            payload_.object->AppendJsonText(out);
        } else {
            out.Append(u"null");
        }
        break;
    case JsonTypeArray:
        if (payload_.list != nullptr) {
            payload_.list->AppendJsonText(out);
        } else {
            out.Append(u"[]");
        }
        break;
    case JsonTypeString: AppendJsonQuoted(out, TextView()); break;
    case JsonTypeInteger: AppendJsonInt(out, payload_.integer); break;
    case JsonTypeFloat: AppendJsonFloat(out, payload_.real); break;
    case JsonTypeBoolean:
        if (payload_.flag) {
            out.Append(u"true");
        } else {
            out.Append(u"false");
        }
        break;
    case JsonTypeDate: AppendJsonDate(out, payload_.seconds); break;
    case JsonTypeEmpty:
    case JsonTypeSerializable: break;
    }
}

} // namespace NexluminaBootStrapper
