/*
 * Turns bytes into base64 text and back, with the alphabet and a reverse table built from it at
 * compile time. The encoder that fills a caller's buffer does the work; the one that returns a
 * string sizes the text and calls it. The decoder drops the padding, then gathers six bits from
 * each character.
 */
#include "engine/Base64.h"

#include <array>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> DecodeTable()
{
    std::array<int8_t, 256> table{};
    // The -1 covers '=' too, so padding with other characters after it fails the decode.
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr std::array<int8_t, 256> kDecode = DecodeTable();

// Four characters for every three bytes begun.
constexpr std::size_t TextLength(std::size_t length)
{
    return (length / 3 + (length % 3 == 0 ? 0 : 1)) * 4;
}

} // namespace

bool Base64Encode(const uint8_t* data, std::size_t length, char* output, std::size_t outputSize)
{
    // Equal is too small as well, for the NUL: 3 bytes make 4 characters and need an outputSize of
    // 5.
    if (TextLength(length) >= outputSize) {
        return false;
    }
    std::size_t i = 0;
    for (; i + 2 < length; i += 3) {
        const uint32_t n = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        *output++ = kAlphabet[n >> 18];
        *output++ = kAlphabet[(n >> 12) & 63];
        *output++ = kAlphabet[(n >> 6) & 63];
        *output++ = kAlphabet[n & 63];
    }
    const std::size_t left = length - i;
    if (left > 0) {
        const uint32_t n = uint32_t{data[i]} << 16 | (left == 2 ? uint32_t{data[i + 1]} << 8 : 0);
        *output++ = kAlphabet[n >> 18];
        *output++ = kAlphabet[(n >> 12) & 63];
        *output++ = left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        *output++ = '=';
    }
    *output = '\0';
    return true;
}

std::string Base64Encode(std::string_view bytes)
{
    std::string text(TextLength(bytes.size()), '\0');
    // The string's own terminator takes the NUL.
    Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text.data(), text.size() + 1);
    return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text)
{
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    // A lone last character holds six bits, too few for a byte; two hold one byte, three hold two.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int8_t value = kDecode[static_cast<uint8_t>(c)];
        if (value < 0) {
            return std::nullopt;
        }
        // With "TWE", T (19) and W (22) make 1238 with count 12; shifted right by 4 that is 77,
        // 'M'. E then gives 'a', and its last two bits are dropped.
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

} // namespace NexluminaBootStrapper::Engine
