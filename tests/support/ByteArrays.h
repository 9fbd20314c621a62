#pragma once

#include "base/Array.h"
#include "base/Compression.h"
#include "base/Md5.h"
#include "base/TextConversion.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

using Bytes = std::vector<uint8_t>;

inline Array<uint8_t> ToArray(const Bytes& bytes)
{
    Array<uint8_t> array;
    if (!bytes.empty()) {
        array.Insert(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    return array;
}

inline Bytes ToBytes(const Array<uint8_t>& array)
{
    return Bytes(array.begin(), array.end());
}

inline Bytes AsBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Deflated(const Bytes& plain)
{
    Array<uint8_t> deflated;
    CompressBuffer(ToArray(plain), deflated);
    return ToBytes(deflated);
}

// 32 lower-case hexadecimal digits.
inline std::string Md5Of(const Bytes& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
    md5.Final();
    return WideToAnsi(md5.ToHexString().CStr()).Get();
}

inline Bytes RandomBytes(std::size_t n, uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

} // namespace NexluminaBootStrapper::Testing
