#include "json/Uuid.h"

#include "base/Exception.h"
#include "base/TextConversion.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/SplitString.h"
#include "json/UnsignedTextReader.h"

#include <memory>

namespace NexluminaBootStrapper {
namespace {

constexpr uint32_t idBytes = 16;

const String& EmptyId()
{
    static const String zeros(u"00000000000000000000000000000000");
    return zeros;
}

} // namespace

Uuid::Uuid() : id_(EmptyId()) {}

Uuid::Uuid(const String& text) : Uuid()
{
    Parse(text);
}

bool Uuid::IsText(const String& text)
{
    try {
        const Uuid parsed(text);
        return true;
    } catch (const InvalidArgumentException&) {
        return false;
    }
}

Uuid::Uuid(uint8_t shard, const String& id) : shard_(shard), id_(id) {}

Uuid::Uuid(const JsonObject* object)
{
    FromJsonObject(object);
}

Uuid::Uuid(const JsonMember* member)
{
    FromJsonMember(member);
}

String Uuid::GetTypeName() const
{
    return String(u"Uuid");
}

JsonObject* Uuid::ToJsonObject() const
{
    auto object = std::make_unique<JsonObject>();
    auto shard = std::make_unique<JsonMember>(String(u"Shard"));
    shard->GetValue().SetUInt8(shard_);
    object->AddMember(shard.release());
    auto id = std::make_unique<JsonMember>(String(u"Id"));
    id->GetValue().SetString(id_);
    object->AddMember(id.release());
    return object.release();
}

String Uuid::ToJsonString() const
{
    const std::unique_ptr<JsonObject> object(ToJsonObject());
    return object->ToJsonString();
}

bool Uuid::Deserialize(const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    if (offset > size || size - offset < idBytes + 1) {
        return false;
    }
    id_ = BytesToHexString(buffer + offset, idBytes);
    shard_ = buffer[offset + idBytes];
    offset += idBytes + 1;
    return true;
}

void Uuid::Reset()
{
    Set(0, EmptyId());
}

void Uuid::Set(uint8_t shard, const String& id)
{
    shard_ = shard;
    id_ = id;
}

void Uuid::Parse(const String& text)
{
    if (text.IsEmpty()) {
        Reset();
        return;
    }
    String head;
    String tail;
    if (!SplitString(text, String(u"-"), &head, &tail, false) || !head.IsNumeric()) {
        throw InvalidArgumentException(String(u"The given string parameter is not in a valid Uuid format"));
    }
    Set(static_cast<uint8_t>(ReadUnsigned32(head.View(), 10)), tail);
}

void Uuid::FromJsonObject(const JsonObject* object)
{
    if (object == nullptr) {
        Reset();
        return;
    }
    Set(static_cast<uint8_t>(object->GetInt(String(u"Shard"))), object->GetString(String(u"Id")));
}

void Uuid::FromJsonMember(const JsonMember* member)
{
    FromJsonObject(member == nullptr ? nullptr : member->GetValue().GetObject());
}

String Uuid::ToString() const
{
    return IntToString(shard_) + u"-" + id_;
}

Uuid* Uuid::Clone() const
{
    return new Uuid(*this);
}

bool Uuid::operator==(const Uuid& other) const
{
    return shard_ == other.shard_ && id_ == other.id_;
}

bool Uuid::operator!=(const Uuid& other) const
{
    return !(*this == other);
}

} // namespace NexluminaBootStrapper
