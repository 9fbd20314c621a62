#pragma once

#include "base/String.h"
#include "json/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace NexluminaBootStrapper {

class JsonMemberList;
class JsonObject;
class JsonObjectSerializable;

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
class JsonValue {
public:
    JsonValue();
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

    JsonValueType GetType() const;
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

private:
    // Deleters defined where the object and list types are complete, so that this header needs
    // only their names.
    struct ObjectDeleter {
        void operator()(JsonObject* object) const;
    };
    struct ListDeleter {
        void operator()(JsonMemberList* list) const;
    };

    // The alternatives are in type-code order, so the index is the type code.
    using Payload = std::variant<std::monostate, std::unique_ptr<JsonObject, ObjectDeleter>,
                                 std::unique_ptr<JsonMemberList, ListDeleter>, String, int32_t, float, bool, DateTime,
                                 JsonObjectSerializable*>;

    // Builds the new payload before the old one is released, so an argument that lives inside
    // this value's payload stays valid.
    template <std::size_t Type, class Argument>
    void Store(Argument&& argument)
    {
        payload_ = Payload(std::in_place_index<Type>, std::forward<Argument>(argument));
    }
    static Payload CopyPayload(const JsonValue& other);

    Payload payload_;
};

} // namespace NexluminaBootStrapper
