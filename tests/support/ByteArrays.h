#pragma once

#include "base/Array.h"

#include <cstdint>
#include <random>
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
