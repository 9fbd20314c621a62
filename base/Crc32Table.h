#pragma once

#include <array>
#include <cstdint>

namespace NexluminaBootStrapper {

// The non-reflected CRC-32 table of polynomial 0x04C11DB7 (most significant bit first), as BZIP2
// and MPEG-2 use it. Computed by the compiler, so it is complete before any code runs.
constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i << 24;
        for (int step = 0; step < 8; ++step) {
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04C11DB7u : value << 1;
        }
        table[i] = value;
    }
    return table;
}

inline constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

} // namespace NexluminaBootStrapper
