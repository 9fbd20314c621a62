#include "base/TextConversion.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

std::string RunReference(const char* mode)
{
    const std::string command = std::string(NX_PYTHON) + " " + NX_BASE_FIXTURES + "/utf8_reference.py " + mode;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (pipe) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
            out.append(buffer, n);
        }
    }
    return out;
}

std::string Hex(const char* bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (; *bytes != 0; ++bytes) {
        const auto b = static_cast<unsigned char>(*bytes);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

bool IsRefused(char16_t unit)
{
    for (char16_t refused : {0xD800, 0xDB7F, 0xDB80, 0xDBFF, 0xDC00, 0xDF80, 0xDFFF, 0xFFFE, 0xFFFF}) {
        if (unit == refused) {
            return true;
        }
    }
    return false;
}

std::u16string Wide(const char* utf8)
{
    return Utf8ToWide(utf8).Get();
}

} // namespace

// Every single unit through the web-facing codec, against Python's encoder.
TEST(Utf8, EveryUnitMatchesPython)
{
    const std::string reference = RunReference("units");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = reference.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(reference.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 0xFFFFu);
    for (char32_t u = 1; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        const char16_t text[] = {unit, 0};
        const std::string expected = IsRefused(unit) ? "3f" : lines[u - 1];
        ASSERT_EQ(Hex(WideToUtf8(text).Get()), expected) << static_cast<uint32_t>(u);
        const std::u16string back = Wide(Unhex(lines[u - 1]).c_str());
        ASSERT_EQ(back, std::u16string(1, IsRefused(unit) ? u'?' : unit)) << static_cast<uint32_t>(u);
    }
}

TEST(Utf8, EncoderExamples)
{
    EXPECT_EQ(Hex(WideToUtf8(u"\u00E9\u20AC").Get()), "c3a9e282ac");
    EXPECT_EQ(Hex(WideToUtf8(u"\xD83D\xDE00").Get()), "eda0bdedb880");
    EXPECT_EQ(Hex(WideToUtf8(u"a\xD800").Get()), "613f");
    EXPECT_EQ(WideToUtf8(nullptr).Get(), nullptr);
    const std::u16string longText(500, u'\u20AC');
    EXPECT_EQ(std::string(WideToUtf8(longText.c_str()).Get()).size(), 1500u);
}

// Long texts go through the heap buffer and the sixteen-unit copy of plain runs: whatever stands
// around a unit that needs more than a byte, the text encodes as its units do one by one.
TEST(Utf8, LongTextsEncodeAsTheirUnits)
{
    const char16_t others[] = {u'\u00E9', u'\u20AC', 0xD800, 0xFFFF, u'\u07FF', 0x7F};
    uint32_t state = 7;
    const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        std::string expected;
        for (std::size_t length = next() % 200; text.size() < length;) {
            const char16_t unit = next() % 8 == 0 ? others[next() % std::size(others)] : static_cast<char16_t>(u'a' + next() % 26);
            const char16_t alone[] = {unit, 0};
            text += unit;
            expected += WideToUtf8(alone).Get();
        }
        const WideToUtf8 utf8(text.c_str());
        EXPECT_EQ(Hex(utf8.Get()), Hex(expected.c_str())) << round;
        EXPECT_EQ(utf8.Length(), expected.size()) << round;
    }
}

TEST(Utf8, DecoderRules)
{
    struct Case {
        const char* bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xC0\x80", u"?"},
        {"\xC1\xBF" "a", u"?a"},
        {"\xE0\x80\x80", u"?"},
        {"\xF0\x9F\x98\x80", u"?"},
        {"\xF4\x90\x80\x80", u"?"},
        {"\xE9\x41\x42", u"?AB"},
        {"\x80\x41", u"?A"},
        {"\xBF\xBF", u"??"},
        {"\xF8\x80\x80\x80\x80" "a", u"?a"},
        {"\xFC\x80\x80\x80\x80\x80" "a", u"?a"},
        {"\xF8\x80" "a", u"??a"},
        {"\xE2\x82", u"??"},
        {"\xE2\x82\xACz", u"\u20ACz"},
        {"\xED\xA0\x81", u"\xD801"},
        {"\xED\xA0\x80", u"?"},
        {"\xEF\xBF\xBE", u"?"},
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Wide(c.bytes), c.expected) << Hex(c.bytes);
    }
    EXPECT_EQ(Utf8ToWide(nullptr).Get(), nullptr);
    const std::string longText(300, 'x');
    EXPECT_EQ(Wide(longText.c_str()), std::u16string(300, u'x'));
}

// The narrow encoding of this platform: lossless UTF-8 for every scalar value.
TEST(Ansi, EveryScalarValueRoundTrips)
{
    const std::string reference = RunReference("scalars");
    std::u16string text;
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (c >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
    }
    const WideToAnsi narrow(text.c_str());
    ASSERT_EQ(std::string(narrow.Get()), reference);
    EXPECT_EQ(std::u16string(AnsiToWide(reference.c_str()).Get()), text);
}

TEST(Ansi, UnrepresentableBecomesReplacementCharacter)
{
    EXPECT_EQ(Hex(WideToAnsi(u"a\xD800z").Get()), "61efbfbd7a");
    EXPECT_EQ(Hex(WideToAnsi(u"\xDC00\xD800").Get()), "efbfbdefbfbd");
    EXPECT_EQ(std::u16string(AnsiToWide("a\xFFz").Get()), u"a\uFFFDz");
    EXPECT_EQ(std::u16string(AnsiToWide("\xC0\x80").Get()), u"\uFFFD\uFFFD");
    EXPECT_EQ(std::u16string(AnsiToWide("\xED\xA0\x80").Get()), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(AnsiToWide(nullptr).Get(), nullptr);
    EXPECT_EQ(WideToAnsi(nullptr).Get(), nullptr);
}

// Narrow buffers hold three bytes per unit: texts at and beyond the inline buffer's edge.
TEST(Ansi, BuffersHoldThreeBytesPerUnit)
{
    for (std::size_t units : {1u, 41u, 42u, 43u, 64u, 127u, 128u, 1000u}) {
        const std::u16string text(units, u'\u20AC');
        const WideToAnsi narrow(text.c_str());
        EXPECT_EQ(std::string(narrow.Get()).size(), 3 * units);
        EXPECT_EQ(std::u16string(AnsiToWide(narrow.Get()).Get()), text);
    }
    EXPECT_EQ(String("\xE2\x82\xAC").View(), u"\u20AC");
}

TEST(NumberFormatting, Table)
{
    EXPECT_EQ(IntToString(0), String(u"0"));
    EXPECT_EQ(IntToString(-5), String(u"-5"));
    EXPECT_EQ(IntToString(INT32_MIN), String(u"-2147483648"));
    EXPECT_EQ(UInt64ToString(UINT64_MAX), String(u"18446744073709551615"));
    EXPECT_EQ(FloatToString(1.5), String(u"1.500000"));
    EXPECT_EQ(FloatToString(-0.25f), String(u"-0.250000"));
    EXPECT_EQ(FloatToString(3.4028234663852886e38), String(u"340282346638528859811704183484516925440.000000"));
    EXPECT_EQ(FloatToString(1.0 / 0.0), String(u"inf."));
    EXPECT_EQ(FloatToString(-0.0000001), String(u"-0.000000"));
    EXPECT_EQ(FloatToString(0.0078125), String(u"0.007812"));
    EXPECT_EQ(FloatToString(0.0234375), String(u"0.023438"));
    EXPECT_EQ(BoolToString(true), String(u"true"));
    EXPECT_EQ(BoolToString(false), String(u"false"));
}

// FloatToString and the JSON writer format without the C library where they can: the text must be
// printf's, to the last digit, for every kind of float.
TEST(NumberFormatting, FixedSixIsPrintfs)
{
    const auto printf = [](double value) {
        char text[52];
        std::snprintf(text, sizeof text, "%f", value);
        return std::string(text);
    };
    const auto ours = [](double value) {
        char text[52];
        return std::string(text, FormatFixedSix(value, text));
    };
    // Every bit pattern of a float, with a stride that visits each exponent many times.
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 40009) {
        const double value = std::bit_cast<float>(static_cast<uint32_t>(bits));
        ASSERT_EQ(ours(value), printf(value)) << bits;
    }
    for (const double value : {0.0, -0.0, 5e-7, -5e-7, 1.5e-6, 999999999999.9999, 1e12, -1e300, 1e-320}) {
        EXPECT_EQ(ours(value), printf(value)) << value;
    }
    char digits[20];
    EXPECT_EQ(std::string(digits, FormatDecimal(INT64_MIN, digits)), "-9223372036854775808");
    EXPECT_EQ(std::string(digits, FormatDecimal(0, digits)), "0");
}

TEST(NumberParsing, StringToIntReadsLikeAtoi)
{
    struct Case {
        const char16_t* text;
        int32_t value;
    };
    const Case cases[] = {
        {u"42", 42},         {u"  -7x", -7},          {u"+3", 3},
        {u"abc", 0},         {u"", 0},                {u"12.9", 12},
        {u"2147483647", INT32_MAX}, {u"99999999999", INT32_MAX}, {u"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringToInt(String(c.text)), c.value) << WideToAnsi(c.text).Get();
    }
}

TEST(Hex, BothWays)
{
    const uint8_t bytes[] = {0x00, 0xFF, 0x1A};
    EXPECT_EQ(BytesToHexString(bytes, 2), String(u"00ff"));
    EXPECT_EQ(BytesToHexString(bytes, 3), String(u"00ff1a"));
    EXPECT_EQ(BytesToHexString(bytes, 0), String(u""));

    struct Case {
        const char16_t* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {u"abc", {0x0A, 0xBC}}, {u"zz", {0x00}}, {u"00FF1a", {0x00, 0xFF, 0x1A}}, {u"", {}}, {u"g1", {0x01}},
    };
    for (const Case& c : cases) {
        Array<uint8_t> out;
        out.Add(0x77);
        EXPECT_TRUE(HexStringToBytes(String(c.text), out));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.bytes);
    }
}

TEST(IntegerHelpers, Table)
{
    EXPECT_EQ(MinInt(-1, 2), -1);
    EXPECT_EQ(MaxInt(-1, 2), 2);
    EXPECT_EQ(ClampInt(5, 0, 3), 3);
    EXPECT_EQ(ClampInt(-5, 0, 3), 0);
    EXPECT_EQ(ClampInt(2, 0, 3), 2);
    EXPECT_EQ(ClampUInt(0xFFFFFFFF, 1, 10), 10u);
    EXPECT_EQ(ClampUInt(0, 1, 10), 1u);
    EXPECT_TRUE(IsDigit(u'7'));
    EXPECT_FALSE(IsDigit(u'a'));
    EXPECT_EQ(PathSeparator(), String(u"\\"));
}
