#pragma once

#include "base/String.h"
#include "json/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace NexluminaBootStrapper {

class JsonMemberList;
class JsonObject;
class JsonObjectSerializable;
class JsonTextBuffer;

// The type codes of a JsonValue.
enum JsonValueType : int32_t {
    JsonTypeEmpty = 0,
    JsonTypeObject = 1, // no object is the JSON null
    JsonTypeArray = 2,
    JsonTypeString = 3,
    JsonTypeInteger = 4, // 32 bits; wider integers keep their low 32 bits
    JsonTypeFloat = 5,   // 32 bits; doubles are narrowed
    JsonTypeBoolean = 6,
    JsonTypeDate = 7,
    JsonTypeSerializable = 8, // borrowed, never freed by the value
};

// One JSON value: a type code and the payload that the value owns. Getters of another kind give
// that kind's default; only GetDouble converts (from an integer).
//
// A parsed tree keeps its members, containers and texts in the storage of the object that was
// parsed into (JsonArena); such a value knows it, releases that payload without freeing it, and
// copies it when moved, so that nothing outlives the storage.
class JsonValue {
public:
    JsonValue() = default;
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    // The value takes the object over; null stores the JSON null.
    void SetObject(JsonObject* object);
    void SetNull();
    // Stores the object's ToJsonObject; no object stores the JSON null.
    void SetSerializable(const JsonObjectSerializable* object);
    // The value takes the list over.
    void SetArray(JsonMemberList* list);
    void SetString(const String& text);
    void SetString(const char* text);
    void SetInt(int32_t number);
    template <class Enum>
        requires std::is_enum_v<Enum>
    void SetInt(Enum number)
    {
        SetInt(static_cast<int32_t>(number));
    }
    void SetUInt(uint32_t number);
    void SetUInt8(uint8_t number);
    void SetBool(bool flag);
    void SetFloat(float number);
    void SetDateTime(const DateTime& date);
    // Kept as a borrowed pointer.
    void SetCustom(JsonObjectSerializable* object);

    JsonValueType GetType() const { return type_; }
    JsonObject* GetObject();
    const JsonObject* GetObject() const;
    JsonMemberList* GetArray();
    const JsonMemberList* GetArray() const;
    String GetString() const;
    int32_t GetInt() const;
    uint32_t GetUInt() const;
    int64_t GetInt64() const;
    bool GetBool() const;
    double GetDouble() const;
    DateTime GetDateTime() const;
    JsonObjectSerializable* GetCustom() const;

    // Deep copy; a JSON null is copied as an empty object.
    void Assign(const JsonValue& other);
    void Clear();

    String ToJsonText() const;
    void AppendJsonText(std::u16string& out) const;
    void AppendJsonText(JsonTextBuffer& out) const;

private:
    friend class JsonMember;
    friend class JsonTreeBuilder;

    // The units of a string, right after their count; one block, on the heap or in a parsed
    // tree's storage. An empty string has none.
    struct Text {
        uint32_t length;

        static std::size_t BytesFor(std::size_t length) { return sizeof(Text) + length * sizeof(char16_t); }
        char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
        const char16_t* Units() const { return reinterpret_cast<const char16_t*>(this + 1); }
        std::u16string_view View() const { return {Units(), length}; }
    };

    union Payload {
        JsonObject* object;
        JsonMemberList* list;
        Text* text;
        int32_t integer;
        float real;
        bool flag;
        int64_t seconds;
        JsonObjectSerializable* custom;
    };

    std::u16string_view TextView() const;
    bool HoldsContainerOrHeapText() const
    {
        return type_ == JsonTypeObject || type_ == JsonTypeArray || (type_ == JsonTypeString && !payloadInArena_);
    }
    // Sets the type and payload after releasing the old one.
    void Replace(JsonValueType type, Payload payload);
    // A change to a value of a parsed tree: the tree is walked when it ends.
    void MarkChanged();
    void Release();
    void CopyFrom(const JsonValue& other);
    void TakeFrom(JsonValue& other);

    Payload payload_{nullptr};
    JsonValueType type_ = JsonTypeEmpty;
    // The object, list or text lives in a parsed tree's storage.
    bool payloadInArena_ = false;
    // This value, and the member holding it, live there.
    bool inArena_ = false;
};

} // namespace NexluminaBootStrapper
