#include "base/KeyedStringHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// The key 00 01 … 0f of the published vectors.
constexpr SipHashKey referenceKey{0x0706050403020100, 0x0f0e0d0c0b0a0908};

// The bytes 00 01 … n-1 of the published vectors.
std::vector<uint8_t> Counting(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// Each unit's low byte, then its high byte.
std::vector<uint8_t> LowByteFirst(std::u16string_view units)
{
    std::vector<uint8_t> bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

} // namespace

// The reference implementation's outputs, as 64-bit words; length 15 is the paper's worked example.
// The lengths reach each count of bytes left over for the last word, and more than one whole word.
TEST(SipHash24, PublishedVectors)
{
    const struct {
        std::size_t length;
        uint64_t hash;
    } cases[] = {
        {0, 0x726fdb47dd0e0e31},  {1, 0x74f839c593dc67fd},  {2, 0x0d6c8009d9a94f5a},
        {3, 0x85676696d7fb7e2d},  {4, 0xcf2794e0277187b7},  {5, 0x18765564cd99a68d},
        {6, 0xcbc9466e58fee3ce},  {7, 0xab0200f58b01d137},  {8, 0x93f5f5799a932462},
        {9, 0x9e0082df0ba9e4b0},  {15, 0xa129ca6149be45e5}, {16, 0x3f2acc7f57c29bdb},
        {63, 0x958a324ceb064572},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SipHash24(referenceKey, Counting(c.length)), c.hash) << c.length;
    }
}

// Units hash as their bytes, low first, whatever is left over for the last word; the keyed string
// hash keeps letter case.
TEST(SipHash24, UnitsHashAsTheirBytes)
{
    for (const std::u16string_view text : {u"", u"a", u"ab", u"abc", u"Game\\Data.pak", u"\u00e9\u4e2d\U0001F600x"}) {
        EXPECT_EQ(SipHash24(referenceKey, std::span(text.data(), text.size())),
                  SipHash24(referenceKey, LowByteFirst(text)))
            << text.size();
    }
    EXPECT_NE(KeyedStringHash(String(u"Game\\Data.pak")), KeyedStringHash(String(u"GAME\\DATA.PAK")));
}
