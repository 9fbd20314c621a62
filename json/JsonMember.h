#pragma once

#include "base/String.h"
#include "json/DateTime.h"
#include "json/JsonArena.h"
#include "json/JsonValue.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace NexluminaBootStrapper {

class JsonMemberList;
class JsonObject;
class JsonObjectSerializable;
class JsonTextBuffer;

// A named JSON value: an object's member, or (with an empty name) an array's element.
class JsonMember {
public:
    JsonMember() : ownName_() {}
    explicit JsonMember(const String& name) : ownName_(name) {}
    // A name and a value of one of the types that Set takes.
    template <class Value>
    JsonMember(const String& name, Value&& value) : ownName_(name)
    {
        Set(std::forward<Value>(value));
    }
    JsonMember(const JsonMember& other);
    JsonMember& operator=(const JsonMember&) = delete;
    ~JsonMember();

    // Ends a member that a container owns: deleted; or, in a parsed tree's storage, nothing at all
    // while the tree is as parsed, and else released in place, where only a container or a text
    // given to it later holds anything to release.
    static void Destroy(JsonMember* member)
    {
        if (member == nullptr || !member->value_.inArena_) {
            delete member;
        } else if (JsonArena::IsChanged(member) && member->value_.HoldsContainerOrHeapText()) {
            member->value_.Release();
        }
    }

    const String& GetName() const { return value_.inArena_ ? *sharedName_ : ownName_; }
    JsonValue& GetValue() { return value_; }
    const JsonValue& GetValue() const { return value_; }

    // Each replaces the value. A C text is a string here, never the boolean that its pointer
    // would convert to.
    void Set(const String& text) { value_.SetString(text); }
    void Set(const char16_t* text) { value_.SetString(String(text)); }
    void Set(const char* text) { value_.SetString(String(text)); }
    void Set(int32_t number) { value_.SetInt(number); }
    void Set(uint8_t number) { value_.SetUInt8(number); }
    // A JSON integer holds 32 bits: only the low 32 bits are kept.
    void Set(int64_t number) { value_.SetInt(static_cast<int32_t>(static_cast<uint32_t>(number))); }
    template <class Enum>
        requires std::is_enum_v<Enum>
    void Set(Enum value)
    {
        value_.SetInt(value);
    }
    void Set(float number) { value_.SetFloat(number); }
    void Set(bool flag) { value_.SetBool(flag); }
    void Set(const DateTime& date) { value_.SetDateTime(date); }
    // The member takes the object or list over; no object is the JSON null.
    void Set(JsonObject* object) { value_.SetObject(object); }
    void Set(JsonMemberList* list) { value_.SetArray(list); }
    // The record's ToJsonObject; the caller keeps the record. No record is the JSON null.
    void Set(const JsonObjectSerializable* record) { value_.SetSerializable(record); }

    void SetSerializable(const JsonObjectSerializable* object) { value_.SetSerializable(object); }
    void SetCustom(JsonObjectSerializable* object) { value_.SetCustom(object); }

    // With a name: the quoted name, " : ", the value; without one (an array element), the value
    // alone.
    String ToJsonText() const;
    void AppendJsonText(std::u16string& out) const;
    void AppendJsonText(JsonTextBuffer& out) const;
    // The quoted name, even an empty one, " : ", the value: how an object writes its members.
    void AppendNamedJsonText(std::u16string& out) const;
    void AppendNamedJsonText(JsonTextBuffer& out) const;

private:
    friend class JsonTreeBuilder;

    // A member of a parsed tree, in its storage: the name is shared by every member of the tree
    // that bears it and lives as long as the storage.
    struct InArena {};
    JsonMember(const String* name, InArena) : sharedName_(name) { value_.inArena_ = true; }

    union {
        String ownName_;
        const String* sharedName_;
    };
    JsonValue value_;
};

} // namespace NexluminaBootStrapper
