/*
 * Checks the readers that take little-endian numbers, flags, length-prefixed strings and whole
 * objects out of a byte buffer. Each reader gets the buffer, its size and an offset; on success it
 * moves the offset past what it read, and on failure it must leave the offset alone. The number
 * and string tests run tables of byte rows through ReadFrom, which hides the buffer handling. The
 * last test covers an object that has only a text form and must refuse binary input with a logged
 * message.
 */
#include "json/BinaryReaders.h"
#include "json/DateTime.h"
#include "json/JsonObject.h"
#include "json/JsonObjectSerializable.h"
#include "platform/DebugOutput.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Reads one value from exactly these bytes at the offset; returns the reader's result.
using Reader = std::function<bool(const uint8_t*, uint32_t, uint32_t&)>;

// Passes the offset on by reference, so the caller sees how far the reader moved it, or that it
// did not move.
bool ReadFrom(const std::vector<uint8_t>& bytes, uint32_t& offset, const Reader& reader)
{
    // A fresh heap block for each call, zero-filled and one byte longer than the size the reader
    // is told; the spare byte is never announced as data.
    const auto block = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return reader(block.get(), static_cast<uint32_t>(bytes.size()), offset);
}

// Overrides the text side only, so a call to Deserialize lands in the inherited version, whose
// refusal the last test checks.
class NoBinaryForm : public JsonObjectSerializable {
public:
    String GetTypeName() const override { return String(u"NoBinaryForm"); }
    JsonObject* ToJsonObject() const override { return new JsonObject; }
    String ToJsonString() const override { return String(u"{}"); }
};

} // namespace

TEST(BinaryReaders, ReadLittleEndianValues)
{
    uint32_t u32 = 0;
    int16_t i16 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    bool flag = false;
    uint8_t u8 = 0;
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        Reader read;
        uint32_t consumed;
    };
    // The lambdas write into the locals above, which keep their values after the loop and are
    // compared there. Each row holds exactly one value, so consumed equals the row's size.
    const Case cases[] = {
        {"uint32", {0x78, 0x56, 0x34, 0x12}, [&](auto b, auto n, auto& o) { return BinaryReadUInt32(u32, b, n, o); }, 4},
        {"int16", {0xFE, 0xFF}, [&](auto b, auto n, auto& o) { return BinaryReadInt16(i16, b, n, o); }, 2},
        {"uint64", {1, 0, 0, 0, 1, 0, 0, 0x80}, [&](auto b, auto n, auto& o) { return BinaryReadUInt64(u64, b, n, o); }, 8},
        {"int64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         [&](auto b, auto n, auto& o) { return BinaryReadInt64(i64, b, n, o); }, 8},
        {"float", {0, 0, 0xC0, 0x3F}, [&](auto b, auto n, auto& o) { return BinaryReadFloat(f, b, n, o); }, 4},
        {"double", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, [&](auto b, auto n, auto& o) { return BinaryReadDouble(d, b, n, o); }, 8},
        {"bool", {2}, [&](auto b, auto n, auto& o) { return BinaryReadBool(flag, b, n, o); }, 1},
        {"uint8", {0xF0}, [&](auto b, auto n, auto& o) { return BinaryReadUInt8(u8, b, n, o); }, 1},
    };
    for (const Case& c : cases) {
        uint32_t offset = 0;
        EXPECT_TRUE(ReadFrom(c.bytes, offset, c.read)) << c.label;
        EXPECT_EQ(offset, c.consumed) << c.label;
        // At the end of the buffer, or beyond it, nothing can be read and nothing moves.
        for (uint32_t start : {static_cast<uint32_t>(c.bytes.size()), static_cast<uint32_t>(c.bytes.size() + 7)}) {
            offset = start;
            EXPECT_FALSE(ReadFrom(c.bytes, offset, c.read)) << c.label;
            EXPECT_EQ(offset, start) << c.label;
        }
        // One byte short fails too.
        offset = 1;
        // From offset 1 a four-byte value has three bytes left. For the one-byte rows this is
        // again the end of the buffer.
        EXPECT_FALSE(ReadFrom(c.bytes, offset, c.read)) << c.label;
        EXPECT_EQ(offset, 1u) << c.label;
    }
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(i16, -2);
    // The second group of four bytes is the high half: 1, 0, 0, 0x80 gives 0x80000001 above the
    // low half 0x00000001.
    EXPECT_EQ(u64, 0x8000000100000001u);
    EXPECT_EQ(i64, -1);
    // The bytes 0, 0, 0xC0, 0x3F form 0x3FC00000, which is 1.5 as an IEEE single.
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 1.5);
    // The row's byte was 2, so any nonzero byte counts as true, not just 1.
    EXPECT_TRUE(flag);
    EXPECT_EQ(u8, 0xF0);

    uint32_t offset = 0;
    // The flag is still true from the table, so this shows that a zero byte really stores false.
    EXPECT_TRUE(ReadFrom({0}, offset, [&](auto b, auto n, auto& o) { return BinaryReadBool(flag, b, n, o); }));
    EXPECT_FALSE(flag);
}

TEST(BinaryReaders, ReadStrings)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        uint32_t width;
        bool ok;
        uint32_t consumed;
        std::u16string text;
    };
    // The prefix counts bytes, not characters: 0xC3 0xA9 has count 2 and becomes one character. A
    // NUL cuts the text, yet the offset still passes all counted bytes. In the last row, 4 +
    // 0xFFFFFFFF would wrap to 3 in 32 bits, so a bounds check on such a sum would wrongly accept
    // it.
    const Case cases[] = {
        {"two-byte prefix", {3, 0, 'a', 'b', 'c'}, 2, true, 5, u"abc"},
        {"one-byte prefix", {2, 0xC3, 0xA9}, 1, true, 3, u"\u00e9"},
        {"four-byte prefix", {1, 0, 0, 0, 'z'}, 4, true, 5, u"z"},
        {"empty", {0, 0}, 2, true, 2, u""},
        {"NUL ends the text", {3, 'a', 0, 'b'}, 1, true, 4, u"a"},
        {"width 3", {3, 0, 0, 'a', 'b', 'c'}, 3, false, 0, u"kept"},
        {"too long", {10, 0, 'a', 'b', 'c', 'd'}, 2, false, 0, u"kept"},
        {"no prefix", {1}, 2, false, 0, u"kept"},
        {"huge four-byte count", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 4, false, 0, u"kept"},
    };
    for (const Case& c : cases) {
        // A start value that no row contains, so the failing rows prove that the string is left
        // untouched.
        String value(u"kept");
        uint32_t offset = 0;
        EXPECT_EQ(ReadFrom(c.bytes, offset,
                           [&](auto b, auto n, auto& o) { return BinaryReadString(value, b, n, o, c.width); }),
                  c.ok)
            << c.label;
        EXPECT_EQ(offset, c.consumed) << c.label;
        EXPECT_EQ(Text(value), c.text) << c.label;
    }
}

TEST(BinaryReaders, ReadObjectsThroughTheirOwnForm)
{
    DateTime date;
    // The fraction .9 shows that the seconds are cut off and not rounded up to 1400000001.
    const auto bits = std::bit_cast<uint64_t>(1400000000.9);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    uint32_t offset = 0;
    EXPECT_TRUE(ReadFrom(bytes, offset, [&](auto b, auto n, auto& o) { return BinaryReadObject(date, b, n, o); }));
    EXPECT_EQ(date.GetSeconds(), 1400000000);
    EXPECT_EQ(offset, 8u);
}

TEST(JsonObjectSerializable, TypedStringAndUnsupportedBinaryForm)
{
    EXPECT_EQ(Text(JsonObject().ToTypedString()), u"JsonObject|{  }");

    std::string logged;
    // The sink appends to a local string by reference, so the previous sink has to be put back
    // before this test returns.
    const auto previous = Os::SetDebugOutputSink([&](std::string_view text) { logged += text; });
    NoBinaryForm object;
    const uint8_t bytes[4] = {};
    // Starts at 1 rather than 0, so a refusal that reset the offset would be noticed.
    uint32_t offset = 1;
    EXPECT_FALSE(object.Deserialize(bytes, sizeof bytes, offset));
    Os::SetDebugOutputSink(previous);
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(logged, "Deserialization of this object is not supported!\r\n");
    EXPECT_EQ(Text(object.ToTypedString()), u"NoBinaryForm|{}");
}
