#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/JsonText.h"
#include "json/JsonTextBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

using namespace NexluminaBootStrapper;

namespace {

class Random {
public:
    uint32_t Next(uint32_t bound)
    {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state_ >> 33) % bound;
    }

private:
    uint64_t state_ = 11;
};

// A unit of one of the kinds the buffer tells apart: plain ASCII, Latin-1, one that needs an
// escape, or one of two bytes.
char16_t AnyUnit(Random& random)
{
    static constexpr char16_t kinds[] = {u'a', u'\u00e9', u'"', u'\\', u'\n', 0x01, u'\u20ac', 0xD800, 0xFFFF};
    return random.Next(3) == 0 ? kinds[random.Next(std::size(kinds))] : static_cast<char16_t>(u'a' + random.Next(26));
}

std::u16string Taken(const JsonTextBuffer& buffer)
{
    std::u16string text(buffer.Size(), u'\0');
    buffer.CopyTo(text.data());
    return text;
}

} // namespace

// Texts far longer than a block, appended in pieces of every kind and size, come out as they went
// in, whichever blocks held them with one byte or two a unit.
TEST(JsonTextBuffer, KeepsEveryUnitAcrossBlocks)
{
    Random random;
    JsonTextBuffer buffer;
    std::u16string expected;
    while (expected.size() < 600000) {
        std::u16string piece(random.Next(random.Next(4) == 0 ? 5000 : 12), u'\0');
        for (char16_t& unit : piece) {
            unit = AnyUnit(random);
        }
        switch (random.Next(4)) {
        case 0:
            for (const char16_t unit : piece) {
                buffer.Append(unit);
            }
            expected += piece;
            break;
        case 1:
            buffer.Append(piece);
            expected += piece;
            break;
        case 2: {
            const std::string bytes(piece.size(), '\xE9');
            buffer.AppendLatin1(bytes.data(), bytes.size());
            expected += std::u16string(piece.size(), u'\u00e9');
            break;
        }
        default:
            // Whatever room the newest block has, the run stops short of the first unit to escape.
            for (std::u16string_view rest = piece; !rest.empty();) {
                const std::size_t plain = buffer.AppendUnescaped(rest);
                for (const char16_t unit : rest.substr(0, plain)) {
                    ASSERT_FALSE(JsonNeedsEscape(unit));
                }
                expected += rest.substr(0, plain);
                rest.remove_prefix(plain);
                if (!rest.empty()) {
                    buffer.Append(rest[0]);
                    expected += rest[0];
                    rest.remove_prefix(1);
                }
            }
            break;
        }
        ASSERT_EQ(buffer.Size(), expected.size());
    }
    EXPECT_TRUE(Taken(buffer) == expected);
}

// A text of many megabytes (whose String the writer advises before it fills it) is the text of
// its parts.
TEST(JsonTextBuffer, LargeTextsAreTakenWhole)
{
    std::u16string text(3'000'000, u'x');
    text[1'234'567] = u'\u20ac';
    JsonObject object;
    object.AddMember(new JsonMember(String(u"big"), String(static_cast<uint32_t>(text.size()), text.data())));
    const String written = object.ToJsonString();
    EXPECT_TRUE(written.View() == u"{ \"big\" : \"" + text + u"\" }");
    EXPECT_EQ(written.Capacity(), written.Length() + 1);
}

// The escaped text of a long string does not depend on where the blocks begin and end.
TEST(JsonTextBuffer, EscapesAcrossBlocks)
{
    std::u16string text;
    std::u16string escaped = u"\"";
    for (int i = 0; i < 40000; ++i) {
        text += u"ab\"c\\\u20ac\t\u00e9\x01";
        escaped += u"ab\\\"c\\\\\u20ac\\t\u00e9\\u0001";
    }
    escaped += u'"';
    JsonTextBuffer buffer;
    buffer.Append(u"x");
    AppendJsonQuoted(buffer, text);
    EXPECT_TRUE(Taken(buffer) == u"x" + escaped);
    EXPECT_TRUE(JsonQuote(String(static_cast<uint32_t>(text.size()), text.data())).View() == escaped);
}
