#include "json/BinaryReaders.h"

#include "base/TextConversion.h"

#include <bit>
#include <cstring>
#include <string>

namespace NexluminaBootStrapper {
namespace {

bool Fits(uint32_t size, uint32_t offset, uint32_t n)
{
    return offset <= size && size - offset >= n;
}

template <std::unsigned_integral T>
bool ReadLittleEndian(T& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    if (!Fits(size, offset, sizeof(T))) {
        return false;
    }
    T result = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        result |= static_cast<T>(static_cast<T>(buffer[offset + i]) << (8 * i));
    }
    value = result;
    offset += sizeof(T);
    return true;
}

// Signed and floating-point values share the bytes of the unsigned value of their width.
template <class T, std::unsigned_integral Bits>
bool ReadAs(T& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    Bits bits = 0;
    if (!ReadLittleEndian(bits, buffer, size, offset)) {
        return false;
    }
    value = std::bit_cast<T>(bits);
    return true;
}

} // namespace

bool BinaryReadBool(bool& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    uint8_t byte = 0;
    if (!ReadLittleEndian(byte, buffer, size, offset)) {
        return false;
    }
    value = byte != 0;
    return true;
}

bool BinaryReadUInt8(uint8_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadLittleEndian(value, buffer, size, offset);
}

bool BinaryReadUInt16(uint16_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadLittleEndian(value, buffer, size, offset);
}

bool BinaryReadInt16(int16_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadAs<int16_t, uint16_t>(value, buffer, size, offset);
}

bool BinaryReadUInt32(uint32_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadLittleEndian(value, buffer, size, offset);
}

bool BinaryReadInt32(int32_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadAs<int32_t, uint32_t>(value, buffer, size, offset);
}

bool BinaryReadUInt64(uint64_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadLittleEndian(value, buffer, size, offset);
}

bool BinaryReadInt64(int64_t& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadAs<int64_t, uint64_t>(value, buffer, size, offset);
}

bool BinaryReadFloat(float& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadAs<float, uint32_t>(value, buffer, size, offset);
}

bool BinaryReadDouble(double& value, const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    return ReadAs<double, uint64_t>(value, buffer, size, offset);
}

bool BinaryReadString(String& value, const uint8_t* buffer, uint32_t size, uint32_t& offset, uint32_t prefixWidth)
{
    uint32_t start = offset;
    uint32_t length = 0;
    bool counted = false;
    if (prefixWidth == 1) {
        uint8_t n = 0;
        counted = BinaryReadUInt8(n, buffer, size, start);
        length = n;
    } else if (prefixWidth == 2) {
        uint16_t n = 0;
        counted = BinaryReadUInt16(n, buffer, size, start);
        length = n;
    } else if (prefixWidth == 4) {
        counted = BinaryReadUInt32(length, buffer, size, start);
    }
    if (!counted || !Fits(size, start, length)) {
        return false;
    }
    const char* const bytes = reinterpret_cast<const char*>(buffer + start);
    const std::string text(bytes, strnlen(bytes, length));
    value = String(Utf8ToWide(text.c_str()).Get());
    offset = start + length;
    return true;
}

} // namespace NexluminaBootStrapper
