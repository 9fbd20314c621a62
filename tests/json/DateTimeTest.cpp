/*
 * Checks the date type, a count of seconds, through its forms: digit strings, JSON text, calendar
 * text and an eight-byte double. The tables fix what happens at the edges, where text is malformed
 * or a double does not fit a 64-bit integer. DoubleBytes builds the binary input, and the last
 * test sends the same seconds through the digit, JSON and binary forms and expects them back.
 */
#include "json/DateTime.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Shifts the bits out lowest byte first, so the result is little-endian whatever the byte order of
// the machine.
std::vector<uint8_t> DoubleBytes(double value)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return bytes;
}

} // namespace

TEST(DateTime, ReadsTheNumberOfADateString)
{
    struct Case {
        const char16_t* text;
        int64_t seconds;
    };
    // The base follows the C prefix rules: 0123 is octal, 64 + 16 + 3 = 83, and 08 stops at the 8
    // and leaves 0. The thirteen-digit row loses its last three digits, the twelve-digit one is
    // capped at 2^32 - 1, and -5 wraps to 2^32 - 5.
    const Case cases[] = {
        {u"1400000000", 1400000000},
        {u"1400000000123", 1400000000},
        {u"999999999999", 4294967295},
        {u"0123", 83},
        {u"-5", 4294967291},
        {u"0x1F", 31},
        {u"0x", 0},
        {u"08", 0},
        {u" 42", 42},
        {u"12.5", 12},
        {u"", 0},
        {u"abc", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTime(String(c.text)).GetSeconds(), c.seconds) << std::u16string(c.text).size();
    }
}

TEST(DateTime, WritesDigitsJsonAndCalendarText)
{
    EXPECT_EQ(Text(DateTime(0).ToJsonText()), u"\"\\/Date(0)\\/\"");
    EXPECT_EQ(Text(DateTime(0).ToString()), u"Thu, 01.01.1970 00:00:00");
    EXPECT_EQ(Text(DateTime(1400000000).ToString()), u"Tue, 13.05.2014 16:53:20");
    // A count of seconds too large for a calendar date gives an empty text.
    EXPECT_TRUE(DateTime(std::numeric_limits<int64_t>::max()).ToString().IsEmpty());
    EXPECT_EQ(Text(DateTime((int64_t{1} << 32) + 1).ToDigits()), u"4294967297");
    EXPECT_EQ(Text(DateTime(0).ToDigits()), u"0");
    // The digits are those of the unsigned 64-bit value, so -1 is written as 2^64 - 1.
    EXPECT_EQ(Text(DateTime(-1).ToDigits()), u"18446744073709551615");
    EXPECT_EQ(DateTime::CountDecimalDigits(0), 1u);
    EXPECT_EQ(DateTime::CountDecimalDigits(9), 1u);
    EXPECT_EQ(DateTime::CountDecimalDigits(10), 2u);
    EXPECT_EQ(DateTime::CountDecimalDigits(std::numeric_limits<uint64_t>::max()), 20u);
}

TEST(DateTime, ReadsTheBinaryDouble)
{
    struct Case {
        double value;
        int64_t seconds;
    };
    // Converting a double that does not fit to an integer is undefined in C++, so these rows
    // require NaN to become 0 and the rest to stop at the nearest limit. 9223372036854775808.0 is
    // 2^63, one above the largest int64; the last row, 2^63 - 1024, is the largest double below it
    // and must come through exactly.
    const Case cases[] = {
        {1400000000.9, 1400000000},
        {-2.5, -2},
        {std::nan(""), 0},
        {-std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::min()},
        {1e300, std::numeric_limits<int64_t>::max()},
        {9223372036854775808.0, std::numeric_limits<int64_t>::max()},
        {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
        {-1e19, std::numeric_limits<int64_t>::min()},
        {9223372036854774784.0, 9223372036854774784},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = DoubleBytes(c.value);
        // Starts at 77 so that a result of 0 for NaN must have been stored.
        DateTime date(77);
        uint32_t offset = 0;
        EXPECT_TRUE(date.Deserialize(bytes.data(), 8, offset)) << c.value;
        EXPECT_EQ(offset, 8u);
        EXPECT_EQ(date.GetSeconds(), c.seconds) << c.value;
    }
    const std::vector<uint8_t> bytes = DoubleBytes(5.0);
    DateTime date(77);
    uint32_t offset = 1;
    // Only seven bytes remain after offset 1, so the date and the offset both keep their values.
    EXPECT_FALSE(date.Deserialize(bytes.data(), 8, offset));
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(date.GetSeconds(), 77);
}

TEST(DateTime, RoundTripsThroughAllForms)
{
    // The largest value is 2^32 - 1, the cap that the string table above shows for digit strings.
    // All three are also exact as doubles.
    for (const int64_t seconds : {int64_t{0}, int64_t{1400000000}, int64_t{4294967295}}) {
        const DateTime date(seconds);
        EXPECT_EQ(DateTime(date.ToDigits()).GetSeconds(), seconds);

        JsonObject object;
        auto* member = new JsonMember(String(u"when"));
        member->GetValue().SetDateTime(date);
        // The test does not delete the member after this; it relies on the object to own it.
        object.AddMember(member);
        const JsonObject parsed(object.ToJsonString());
        EXPECT_EQ(parsed.FindMember(String(u"when"))->GetValue().GetType(), JsonTypeDate);
        EXPECT_EQ(parsed.GetDateTime(String(u"when")).GetSeconds(), seconds);

        const std::vector<uint8_t> bytes = DoubleBytes(static_cast<double>(seconds));
        DateTime fromBinary;
        uint32_t offset = 0;
        ASSERT_TRUE(fromBinary.Deserialize(bytes.data(), 8, offset));
        EXPECT_EQ(fromBinary.GetSeconds(), seconds);
    }
}
