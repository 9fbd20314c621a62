#include "json/JsonObject.h"

#include "base/TextConversion.h"
#include "json/BinaryReaders.h"
#include "json/BlockAllocator.h"
#include "json/JsonArena.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonText.h"
#include "json/JsonTokenizer.h"
#include "json/JsonTreeBuilder.h"
#include "json/Uuid.h"

#include <cstring>
#include <memory>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

constexpr uint32_t parseBlockSize = 1024;

// The type bytes of the binary form.
enum BinaryValueType : uint8_t {
    BinaryObject = 0,
    BinaryBool = 1,
    BinaryUInt8 = 2,
    BinaryInt16 = 3,
    BinaryUInt16 = 4,
    BinaryInt32 = 5,
    BinaryUInt32 = 6,
    BinaryInt64 = 7,
    BinaryFloat = 8,
    BinaryString = 9,
    BinaryDate = 10,
    BinaryUuid = 11,
};

template <class T, class Store>
bool ReadInto(bool (*read)(T&, const uint8_t*, uint32_t, uint32_t&), const uint8_t* buffer, uint32_t size,
              uint32_t& offset, Store store)
{
    T value{};
    if (!read(value, buffer, size, offset)) {
        return false;
    }
    store(value);
    return true;
}

} // namespace

JsonObject::JsonObject() = default;

JsonObject::JsonObject(const JsonObject& other) : JsonObjectSerializable(other)
{
    CopyMembers(other);
}

JsonObject::JsonObject(const JsonObject* other)
{
    if (other != nullptr) {
        CopyMembers(*other);
    }
}

JsonObject::JsonObject(const JsonMember* member)
{
    if (const JsonObject* object = member == nullptr ? nullptr : member->GetValue().GetObject()) {
        CopyMembers(*object);
    }
}

JsonObject::JsonObject(const String& text)
{
    const WideToUtf8 utf8(text);
    const auto buffer = std::make_unique_for_overwrite<char[]>(utf8.Length() + 1);
    std::memcpy(buffer.get(), utf8.Get(), utf8.Length() + 1);
    BlockAllocator allocator(parseBlockSize);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    Parse(buffer.get(), errorPosition, errorText, errorLine, allocator);
}

JsonObject::~JsonObject() = default;

String JsonObject::GetTypeName() const
{
    return String(u"JsonObject");
}

JsonObject* JsonObject::ToJsonObject() const
{
    return Clone();
}

String JsonObject::ToJsonString() const
{
    return StringWritten([this](JsonTextBuffer& out) { AppendJsonText(out); });
}

void JsonObject::AppendJsonText(std::u16string& out) const
{
    AppendWritten(out, [this](JsonTextBuffer& buffer) { AppendJsonText(buffer); });
}

void JsonObject::AppendJsonText(JsonTextBuffer& out) const
{
    out.Append(u"{ ");
    bool first = true;
    for (const JsonMember* member : members_) {
        if (!first) {
            out.Append(u" , ");
        }
        first = false;
        // An empty name is written too: without it a string value would read back as a name.
        member->AppendNamedJsonText(out);
    }
    out.Append(u" }");
}

void JsonObject::AddMember(JsonMember* member)
{
    members_.Add(member);
}

JsonMember* JsonObject::FindMember(const String& name) const
{
    for (JsonMember* member : members_) {
        if (member->GetName() == name) {
            return member;
        }
    }
    return nullptr;
}

JsonMember* JsonObject::FindMemberLower(const String& name) const
{
    const String wanted = name.ToLower();
    for (JsonMember* member : members_) {
        if (member->GetName().ToLower() == wanted) {
            return member;
        }
    }
    return nullptr;
}

int32_t JsonObject::GetInt(const String& name) const
{
    const JsonMember* member = FindMember(name);
    return member == nullptr ? 0 : member->GetValue().GetInt();
}

String JsonObject::GetString(const String& name) const
{
    const JsonMember* member = FindMember(name);
    return member == nullptr ? String() : member->GetValue().GetString();
}

bool JsonObject::GetBool(const String& name) const
{
    const JsonMember* member = FindMember(name);
    return member != nullptr && member->GetValue().GetBool();
}

DateTime JsonObject::GetDateTime(const String& name) const
{
    const JsonMember* member = FindMember(name);
    return member == nullptr ? DateTime() : member->GetValue().GetDateTime();
}

void JsonObject::SetByteArray(const String& name, const Array<uint8_t>& bytes)
{
    JsonMember* member = FindMember(name);
    if (member == nullptr) {
        member = new JsonMember(name);
        AddMember(member);
    }
    auto list = std::make_unique<JsonMemberList>();
    for (const uint8_t byte : bytes) {
        auto element = std::make_unique<JsonMember>();
        element->GetValue().SetUInt8(byte);
        list->Add(element.release());
    }
    member->GetValue().SetArray(list.release());
}

JsonObject* JsonObject::Clone() const
{
    return new JsonObject(*this);
}

bool JsonObject::Parse(char* text, char*& errorPosition, const char*& errorText, int32_t& errorLine,
                       BlockAllocator&)
{
    auto arena = std::make_unique<JsonArena>();
    JsonTreeBuilder builder(*arena);
    JsonTokenizer tokenizer(text, builder);
    if (!tokenizer.Run()) {
        tokenizer.GetError(errorPosition, errorText, errorLine);
        return false;
    }
    if (!tokenizer.HasRoot()) {
        return false;
    }
    builder.AddRootChildren(members_);
    arena->Keep(std::move(arena_));
    arena_ = std::move(arena);
    return true;
}

bool JsonObject::Deserialize(const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return DeserializeAt(buffer, size, offset, 1);
}

void JsonObject::CopyMembers(const JsonObject& other)
{
    members_.Reserve(other.members_.Count());
    for (const JsonMember* member : other.members_) {
        members_.Add(new JsonMember(*member));
    }
}

bool JsonObject::DeserializeAt(const uint8_t* buffer, uint32_t size, uint32_t& offset, int32_t depth)
{
    uint16_t count = 0;
    if (depth > JsonMaxNestingDepth || !BinaryReadUInt16(count, buffer, size, offset)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        if (!BinaryReadString(name, buffer, size, offset, 1)) {
            return false;
        }
        auto* member = new JsonMember(name);
        AddMember(member);
        uint8_t type = 0;
        if (!BinaryReadUInt8(type, buffer, size, offset) ||
            !DeserializeValue(member->GetValue(), type, buffer, size, offset, depth)) {
            return false;
        }
    }
    return true;
}

bool JsonObject::DeserializeValue(JsonValue& value, uint8_t type, const uint8_t* buffer, uint32_t size,
                                  uint32_t& offset, int32_t depth)
{
    switch (type) {
    case BinaryObject: {
        auto* object = new JsonObject;
        value.SetObject(object);
        return object->DeserializeAt(buffer, size, offset, depth + 1);
    }
    case BinaryBool: return ReadInto(BinaryReadBool, buffer, size, offset, [&](bool v) { value.SetBool(v); });
    case BinaryUInt8: return ReadInto(BinaryReadUInt8, buffer, size, offset, [&](uint8_t v) { value.SetUInt8(v); });
    case BinaryInt16: return ReadInto(BinaryReadInt16, buffer, size, offset, [&](int16_t v) { value.SetInt(v); });
    case BinaryUInt16: return ReadInto(BinaryReadUInt16, buffer, size, offset, [&](uint16_t v) { value.SetInt(v); });
    case BinaryInt32: return ReadInto(BinaryReadInt32, buffer, size, offset, [&](int32_t v) { value.SetInt(v); });
    case BinaryUInt32: return ReadInto(BinaryReadUInt32, buffer, size, offset, [&](uint32_t v) { value.SetUInt(v); });
    case BinaryInt64:
        return ReadInto(BinaryReadUInt64, buffer, size, offset,
                        [&](uint64_t v) { value.SetUInt(static_cast<uint32_t>(v)); });
    case BinaryFloat: return ReadInto(BinaryReadFloat, buffer, size, offset, [&](float v) { value.SetFloat(v); });
    case BinaryString: {
        String text;
        if (!BinaryReadString(text, buffer, size, offset, 2)) {
            return false;
        }
        value.SetString(text);
        return true;
    }
    case BinaryDate: {
        DateTime date;
        if (!BinaryReadObject(date, buffer, size, offset)) {
            return false;
        }
        value.SetDateTime(date);
        return true;
    }
    case BinaryUuid: {
        Uuid id;
        if (!id.Deserialize(buffer, size, offset)) {
            return false;
        }
        value.SetObject(id.ToJsonObject());
        return true;
    }
    default: return false;
    }
}

} // namespace NexluminaBootStrapper
