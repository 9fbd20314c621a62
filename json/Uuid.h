#pragma once

#include "base/String.h"
#include "json/JsonObjectSerializable.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class JsonMember;

// The platform's identifier: a shard number and, normally, 32 hexadecimal digits. Text form
// "shard-digits", JSON form {"Shard", "Id"}, binary form 16 bytes and the shard byte. Equality
// ignores the case of the digits.
class Uuid : public JsonObjectSerializable {
public:
    Uuid();
    // Parse: throws InvalidArgumentException on a malformed text.
    explicit Uuid(const String& text);
    // Whether the text parses.
    static bool IsText(const String& text);
    Uuid(uint8_t shard, const String& id);
    Uuid(const Uuid& other) = default;
    explicit Uuid(const JsonObject* object);
    explicit Uuid(const JsonMember* member);
    Uuid& operator=(const Uuid& other) = default;

    String GetTypeName() const override;
    JsonObject* ToJsonObject() const override;
    String ToJsonString() const override;
    bool Deserialize(const uint8_t* buffer, uint32_t size, uint32_t& offset) override;

    uint8_t GetShard() const { return shard_; }
    const String& GetId() const { return id_; }

    void Reset();
    void Set(uint8_t shard, const String& id);
    // An empty text gives the empty value; a text without "-" or with a head that is not a
    // number throws InvalidArgumentException and leaves the value unchanged.
    void Parse(const String& text);
    void FromJsonObject(const JsonObject* object);
    void FromJsonMember(const JsonMember* member);
    String ToString() const;
    Uuid* Clone() const;

    bool operator==(const Uuid& other) const;
    bool operator!=(const Uuid& other) const;

private:
    uint8_t shard_ = 0;
    String id_;
};

} // namespace NexluminaBootStrapper
