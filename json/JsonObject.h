#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/DateTime.h"
#include "json/JsonMemberList.h"
#include "json/JsonObjectSerializable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace NexluminaBootStrapper {

class BlockAllocator;
class JsonArena;
class JsonMember;
class JsonTextBuffer;
class JsonValue;

// How deeply objects and arrays may nest in text or binary input: the trees are walked
// recursively, so outside input may not choose the depth.
inline constexpr int32_t JsonMaxNestingDepth = 64;

// An ordered list of named values; names need not be unique, and lookups ignore case and take
// the first match. The object owns its members.
class JsonObject : public JsonObjectSerializable {
public:
    JsonObject();
    JsonObject(const JsonObject& other);
    // A copy of the object; no object gives an empty one.
    explicit JsonObject(const JsonObject* other);
    // A copy of the member's object value; anything else gives an empty object.
    explicit JsonObject(const JsonMember* member);
    // Parses JSON text; on an error the object is empty.
    explicit JsonObject(const String& text);
    JsonObject& operator=(const JsonObject&) = delete;
    ~JsonObject() override;

    String GetTypeName() const override;
    JsonObject* ToJsonObject() const override;
    String ToJsonString() const override;
    bool Deserialize(const uint8_t* buffer, uint32_t size, uint32_t& offset) override;

    // Takes the member over; null is ignored.
    void AddMember(JsonMember* member);
    JsonMember* FindMember(const String& name) const;
    JsonMember* FindMemberLower(const String& name) const;
    const JsonMemberList& Members() const { return members_; }

    int32_t GetInt(const String& name) const;
    String GetString(const String& name) const;
    bool GetBool(const String& name) const;
    DateTime GetDateTime(const String& name) const;
    void SetByteArray(const String& name, const Array<uint8_t>& bytes);

    JsonObject* Clone() const;

    // Parses the writable, NUL-terminated UTF-8 text in place and adds the root's children; true
    // when there was a root. The error outputs are set only on an error, and then nothing is
    // added. The members live in storage of the object's own; the allocator is not needed.
    bool Parse(char* text, char*& errorPosition, const char*& errorText, int32_t& errorLine, BlockAllocator& allocator);

    void AppendJsonText(std::u16string& out) const;
    void AppendJsonText(JsonTextBuffer& out) const;

private:
    friend class JsonTreeBuilder;

    void CopyMembers(const JsonObject& other);
    bool DeserializeAt(const uint8_t* buffer, uint32_t size, uint32_t& offset, int32_t depth);
    static bool DeserializeValue(JsonValue& value, uint8_t type, const uint8_t* buffer, uint32_t size,
                                 uint32_t& offset, int32_t depth);

    // What parses into this object built; declared first so that it outlives the members.
    std::unique_ptr<JsonArena> arena_;
    JsonMemberList members_;
};

} // namespace NexluminaBootStrapper
