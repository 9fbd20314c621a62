#include "base/Crc32Table.h"
#include "base/StringHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

using namespace NexluminaBootStrapper;

namespace {

// i * x^32 modulo the polynomial x^32 + 0x04C11DB7, by long division over GF(2).
uint32_t RemainderOfShiftedByte(uint32_t i)
{
    uint64_t value = uint64_t{i} << 32;
    constexpr uint64_t polynomial = 0x104C11DB7;
    for (int bit = 63; bit >= 32; --bit) {
        if ((value >> bit) & 1) {
            value ^= polynomial << (bit - 32);
        }
    }
    return static_cast<uint32_t>(value);
}

// CRC-32/BZIP2 through the table, most significant bit first.
uint32_t Bzip2Crc(std::string_view bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc = (crc << 8) ^ Crc32Table[((crc >> 24) ^ static_cast<uint8_t>(byte)) & 0xFF];
    }
    return ~crc;
}

} // namespace

TEST(Crc32Table, MatchesPolynomialDivision)
{
    EXPECT_EQ(Crc32Table[0], 0u);
    EXPECT_EQ(Crc32Table[1], 0x04C11DB7u);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(Crc32Table[i], RemainderOfShiftedByte(i)) << "entry " << i;
    }
    // The standard check value of CRC-32/BZIP2.
    EXPECT_EQ(Bzip2Crc("123456789"), 0xFC891918u);
}

TEST(StringHash, KnownValuesAndCaseKept)
{
    const struct {
        const char16_t* text;
        uint32_t hash;
    } cases[] = {
        {u"", 0},
        {u"a", 0x988BD23B},
        {u"abc", 0x1506686E},
        {u"ABC", 0xC05C9C7B},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringHash(String(c.text)), c.hash) << String(c.text).Length();
    }
    EXPECT_EQ(StringHash(String()), 0u);
}
