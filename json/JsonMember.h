#pragma once

#include "base/String.h"
#include "json/JsonValue.h"

#include <string>

namespace NexluminaBootStrapper {

class JsonObjectSerializable;

// A named JSON value: an object's member, or (with an empty name) an array's element.
class JsonMember {
public:
    JsonMember() = default;
    explicit JsonMember(const String& name) : name_(name) {}
    JsonMember(const JsonMember& other) = default;
    JsonMember& operator=(const JsonMember&) = delete;

    const String& GetName() const { return name_; }
    JsonValue& GetValue() { return value_; }
    const JsonValue& GetValue() const { return value_; }

    void SetSerializable(const JsonObjectSerializable* object) { value_.SetSerializable(object); }
    void SetCustom(JsonObjectSerializable* object) { value_.SetCustom(object); }

    // With a name: the quoted name, " : ", the value; without one (an array element), the value
    // alone.
    String ToJsonText() const;
    void AppendJsonText(std::u16string& out) const;
    // The quoted name, even an empty one, " : ", the value: how an object writes its members.
    void AppendNamedJsonText(std::u16string& out) const;

private:
    String name_;
    JsonValue value_;
};

} // namespace NexluminaBootStrapper
