#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class JsonObject;

// The base of every record, of JsonObject and of Uuid: a type name, a JSON object and JSON text
// of its own, and (where the class provides it) reading itself from the binary form.
class JsonObjectSerializable {
public:
    JsonObjectSerializable() = default;
    JsonObjectSerializable(const JsonObjectSerializable&) = default;
    JsonObjectSerializable& operator=(const JsonObjectSerializable&) = default;
    virtual ~JsonObjectSerializable() = default;

    // The unqualified class name.
    virtual String GetTypeName() const = 0;
    // A new object, owned by the caller, with one member per field.
    virtual JsonObject* ToJsonObject() const = 0;
    virtual String ToJsonString() const = 0;
    // Type name, "|", JSON text.
    virtual String ToTypedString() const;
    // Reads the fields at the offset of a buffer of the given byte count and advances the offset;
    // false when a field would run past the end.
    virtual bool Deserialize(const uint8_t* buffer, uint32_t size, uint32_t& offset);
};

} // namespace NexluminaBootStrapper
