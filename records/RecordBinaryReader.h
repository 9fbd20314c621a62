#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/BinaryReaders.h"
#include "json/DateTime.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "records/RecordClass.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace NexluminaBootStrapper {

// Reading one field of the events server's binary form at the offset of a payload of the given
// size. A value that does not fit in what remains fails the read; nothing is read past the end.
bool ReadBinaryField(String& field, const uint8_t* payload, uint32_t size, uint32_t& offset);
bool ReadBinaryField(int32_t& field, const uint8_t* payload, uint32_t size, uint32_t& offset);
bool ReadBinaryField(bool& field, const uint8_t* payload, uint32_t size, uint32_t& offset);
bool ReadBinaryField(float& field, const uint8_t* payload, uint32_t size, uint32_t& offset);
bool ReadBinaryField(int64_t& field, const uint8_t* payload, uint32_t size, uint32_t& offset);
bool ReadBinaryField(Uuid& field, const uint8_t* payload, uint32_t size, uint32_t& offset);
bool ReadBinaryField(DateTime& field, const uint8_t* payload, uint32_t size, uint32_t& offset);

// One byte, widened.
template <class Enum>
    requires std::is_enum_v<Enum>
bool ReadBinaryField(Enum& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    uint8_t number = 0;
    if (!BinaryReadUInt8(number, payload, size, offset)) {
        return false;
    }
    field = static_cast<Enum>(number);
    return true;
}

template <RecordClass Record>
bool ReadBinaryField(Record& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return field.Deserialize(payload, size, offset);
}

// Always present: a new default object replaces the field at once and is then read into.
template <OwnedFieldObject Object>
bool ReadBinaryField(Object*& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    auto* fresh = new Object;
    delete field;
    field = fresh;
    return fresh->Deserialize(payload, size, offset);
}

// The fewest bytes that one list element takes: a text or an object its 2-byte count, a record
// its default binary form.
template <class Element>
constexpr uint32_t MinimumElementLength()
{
    using Object = std::remove_pointer_t<Element>;
    if constexpr (std::same_as<Element, String> || std::same_as<Object, JsonObject>) {
        return 2;
    } else {
        return Object::MinimumBinaryLength;
    }
}

// A 16-bit count, then the elements, each appended once it was read whole. The list is not
// emptied first. Room is reserved only for the elements that the rest of the payload can hold.
template <class Element>
    requires std::same_as<Element, String> || OwnedFieldObject<std::remove_pointer_t<Element>>
bool ReadBinaryField(Array<Element>& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    uint16_t count = 0;
    if (!BinaryReadUInt16(count, payload, size, offset)) {
        return false;
    }
    constexpr uint32_t elementLength = std::max(MinimumElementLength<Element>(), uint32_t{1});
    field.Reserve(field.Count() + std::min(uint32_t{count}, (size - offset) / elementLength));
    for (uint32_t i = 0; i < count; ++i) {
        if constexpr (std::is_pointer_v<Element>) {
            auto element = std::make_unique<std::remove_pointer_t<Element>>();
            if (!element->Deserialize(payload, size, offset)) {
                return false;
            }
            field.Add(element.release());
        } else {
            Element element;
            if (!ReadBinaryField(element, payload, size, offset)) {
                return false;
            }
            field.Add(element);
        }
    }
    return true;
}

// Visits a record's fields and reads each in key order; the first failure ends the visit.
class RecordBinaryReader {
public:
    RecordBinaryReader(const uint8_t* payload, uint32_t size, uint32_t& offset)
        : payload_(payload), size_(size), offset_(offset)
    {
    }

    template <class Field>
    bool operator()(const char16_t*, Field& field) const
    {
        return ReadBinaryField(field, payload_, size_, offset_);
    }

private:
    const uint8_t* payload_;
    uint32_t size_;
    uint32_t& offset_;
};

} // namespace NexluminaBootStrapper
