#pragma once

#include "base/String.h"

#include <concepts>
#include <cstdint>

namespace NexluminaBootStrapper {

// Little-endian readers of the events server's binary record form. Each reads at the offset of a
// buffer of the given byte count, stores the value and advances the offset; when the value does
// not fit in what remains they return false and change neither the value nor the offset.
bool BinaryReadBool(bool& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadUInt8(uint8_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadUInt16(uint16_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadInt16(int16_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadUInt32(uint32_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadInt32(int32_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadUInt64(uint64_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadInt64(int64_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadFloat(float& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);
bool BinaryReadDouble(double& value, const uint8_t* buffer, uint32_t size, uint32_t& offset);

// A byte count of prefixWidth bytes (1, 2 or 4), then that many bytes of UTF-8. The text ends at
// its first NUL byte, but every announced byte is consumed.
bool BinaryReadString(String& value, const uint8_t* buffer, uint32_t size, uint32_t& offset, uint32_t prefixWidth);

template <class T>
concept BinaryDeserializable = requires(T& object, const uint8_t* buffer, uint32_t size, uint32_t& offset) {
    { object.Deserialize(buffer, size, offset) } -> std::same_as<bool>;
};

// An object that reads its own binary form.
template <BinaryDeserializable T>
bool BinaryReadObject(T& object, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return object.Deserialize(buffer, size, offset);
}

} // namespace NexluminaBootStrapper
