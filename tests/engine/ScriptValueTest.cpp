#include "engine/JSValue.h"
#include "engine/ProtocolJson.h"

#include "tests/support/CostShapes.h"
#include "tests/support/RepeatedText.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace NexluminaBootStrapper::Engine {
namespace {

TEST(WebString, Utf8ConversionKeepsEveryCharacterAndReplacesMalformedText)
{
    const struct {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {u"abc", "abc"},
        {u"ü€", "\xC3\xBC\xE2\x82\xAC"},
        {u"😀", "\xF0\x9F\x98\x80"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {u"\xD800x", "\xEF\xBF\xBDx"},
        {u"\xDC00", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.units), c.utf8);
        if (c.units.find_first_of(u"\xD800\xDC00") == std::u16string::npos) {
            EXPECT_EQ(WebStringFromUtf8(c.utf8).View(), c.units);
        }
    }
    // Truncated, overlong and surrogate encodings.
    for (const std::string malformed : {"\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {
        EXPECT_EQ(WebStringFromUtf8(malformed).View().front(), u'\xFFFD') << malformed;
    }
}

TEST(JSValue, ConvertsBetweenKindsAsScriptDoes)
{
    EXPECT_EQ(JSValue(2.5).ToInteger(), 2);
    EXPECT_EQ(JSValue(-2.5).ToInteger(), -2);
    EXPECT_EQ(JSValue(1e20).ToInteger(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(JSValue(std::nan("")).ToInteger(), 0);
    EXPECT_EQ(JSValue(WebString(u"42")).ToInteger(), 42);
    EXPECT_EQ(JSValue(WebString(u"x")).ToInteger(), 0);
    EXPECT_EQ(JSValue(true).ToInteger(), 1);
    EXPECT_EQ(ToUtf8(JSValue(7).ToString()), "7");
    EXPECT_EQ(ToUtf8(JSValue(0.5).ToString()), "0.5");
    EXPECT_EQ(ToUtf8(JSValue(false).ToString()), "false");
    EXPECT_TRUE(JSValue::Null().ToString().IsEmpty());
    EXPECT_FALSE(JSValue(WebString()).ToBoolean());
    EXPECT_TRUE(JSValue(JSArray()).ToBoolean());
    EXPECT_TRUE(JSValue().IsUndefined());
    EXPECT_TRUE(JSArray()[3].IsUndefined());
    EXPECT_EQ(JSValue(5).ToObject().GetPropertyNames().size(), 0u);
}

TEST(JSObject, PropertiesKeepTheirPlaceWhenSetAgain)
{
    JSObject object;
    object.SetProperty(u"a", 1);
    object.SetProperty(u"b", 2);
    object.SetProperty(u"a", 3);
    EXPECT_EQ(object.GetPropertyNames(), (WebStringArray{u"a", u"b"}));
    EXPECT_EQ(object.GetProperty(u"a").ToInteger(), 3);
    object.RemoveProperty(u"a");
    EXPECT_FALSE(object.HasProperty(u"a"));
    EXPECT_TRUE(object.GetProperty(u"a").IsUndefined());
}

TEST(ProtocolJson, ValuesConvertBothWaysWithinBounds)
{
    const Json json = ParseJson(R"({"i":7,"big":4294967296,"d":2.5,"s":"x","n":null,"a":[true,{}]})");
    const JSValue value = FromJson(json);
    const JSObject& object = value.ToObject();
    EXPECT_TRUE(object.GetProperty(u"i").IsInteger());
    EXPECT_TRUE(object.GetProperty(u"big").IsDouble());
    EXPECT_EQ(object.GetProperty(u"big").ToDouble(), 4294967296.0);
    EXPECT_TRUE(object.GetProperty(u"n").IsNull());
    EXPECT_EQ(DumpJson(ToJson(value)), R"({"i":7,"big":4294967296.0,"d":2.5,"s":"x","n":null,"a":[true,{}]})");
    EXPECT_EQ(DumpJson(ToJson(JSValue(std::nan("")))), "null");

    // A page's deep nesting is refused as the parser gets past what script values keep, so that all
    // it parses is kept whole; a value nested deeper by other means ends in undefined instead of
    // exhausting the stack.
    const auto arrays = [](const JSValue& value) {
        int depth = 0;
        for (JSValue level = value; level.IsArray(); ++depth) {
            // A copy first: the inner value lives in the one it replaces.
            JSValue inner = level.ToArray()[0];
            level = std::move(inner);
        }
        return depth;
    };
    const auto nested = [](int depth) { return "[" + std::string(depth, '[') + "1" + std::string(depth, ']') + "]"; };
    EXPECT_TRUE(ParseJson(nested(kMostScriptValueDepth), kMostScriptValueDepth).is_discarded());
    const JSValue kept = FromJson(ParseJson(nested(kMostScriptValueDepth - 1), kMostScriptValueDepth));
    EXPECT_EQ(arrays(kept), kMostScriptValueDepth);
    EXPECT_EQ(DumpJson(ToJson(kept)), nested(kMostScriptValueDepth - 1));
    // A message holds its value a few levels down.
    EXPECT_TRUE(ParseJson(nested(kMostMessageDepth)).is_discarded());
    EXPECT_FALSE(ParseJson(nested(kMostMessageDepth - 1)).is_discarded());
    Json built = Json::array();
    for (int level = 0; level < 10000; ++level) {
        built = Json::array({std::move(built)});
    }
    EXPECT_EQ(arrays(FromJson(built)), kMostScriptValueDepth + 1);
    EXPECT_TRUE(ParseJson("{broken").is_discarded());
    EXPECT_TRUE(ParseJson(R"({"a":1} 2)").is_discarded());
    EXPECT_EQ(DumpJson(ParseJson(R"({"a":1,"b":[2],"a":{"c":3}})")), R"({"a":{"c":3},"b":[2]})")
        << "a later member of a name takes the earlier one's value in its place";
    EXPECT_EQ(StringField(ParseJson(R"({"s":5})"), "s"), "");
    EXPECT_EQ(IntField(ParseJson("[1]"), "x", -1), -1);
}

// A page's long text in an event is cut before the event is parsed: each string to its first bytes,
// whole escapes and characters only, and the JSON stays JSON with every other member as it was.
TEST(ProtocolJson, LongStringsAreCutBeforeParsingOnWholeEscapesAndCharacters)
{
    const struct {
        const char* name;
        std::string text;
        std::string cut;
    } cases[] = {
        {"short strings stay", R"({"method":"m","params":{"a":["abcdef",1]}})",
         R"({"method":"m","params":{"a":["abcdef",1]}})"},
        {"a long one is cut", R"({"k":"abcdefghij","n":2})", R"({"k":"abcdef","n":2})"},
        {"an escaped quote is no end", R"({"k":"a\"b\\\\\"cdefgh"})", R"({"k":"a\"b\\"})"},
        {"nor is an escape cut", R"({"k":"abcd\u00e9fgh"})", R"({"k":"abcd"})"},
        {"nor an escaped pair", R"({"k":"\ud83d\ude00"})", R"({"k":""})"},
        {"nor a character", "{\"k\":\"abcde\xC3\xA9" "fgh\"}", "{\"k\":\"abcde\"}"},
        {"text that is not JSON", R"({"k":"abcdefgh)", R"({"k":"abcdefgh)"},
        {"what lies between strings is no string", R"(["a",1234567890,"b"])", R"(["a",1234567890,"b"])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutJsonStrings(c.text, 6), c.cut) << c.name;
        EXPECT_EQ(ParseJson(CutJsonStrings(c.text, 6)).is_discarded(), ParseJson(c.text).is_discarded()) << c.name;
    }
    const std::string flood = R"({"method":"Runtime.consoleAPICalled","params":{"args":[{"type":"string","value":")" +
                              std::string(16 << 20, 'x') + R"("}]},"sessionId":"s1"})";
    const Json parsed = ParseJson(CutJsonStrings(flood, 1 << 16));
    EXPECT_EQ(StringField(Field(Field(parsed, "params"), "args")[0], "value"), std::string(1 << 16, 'x'));
    EXPECT_EQ(StringField(parsed, "sessionId"), "s1");
}

// What the browser and its pages send is read in time that grows with its length: its worst shapes
// at two sizes 16 times apart take about 16 times as long, never the square (an object's names were
// each looked up among all before them).
TEST(ProtocolJson, AMessageIsParsedAndMadeScriptValuesInTimeThatGrowsWithItsLength)
{
    const Testing::TextShape shapes[] = {
        {"many names", [](std::size_t bytes) { return Testing::Numbered("{", R"("k#":#,)", R"("z":0})", bytes); }, 8 << 10},
        {"many tiny items", [](std::size_t bytes) { return Testing::Numbered("[", "0,", "0]", bytes); }, 2 << 10},
        {"a long escaped string",
         [](std::size_t bytes) { return Testing::Numbered(R"([")", R"(\u00e9\"\\)", R"("])", bytes); }, 32 << 10},
        {"long plain strings",
         [](std::size_t bytes) { return Testing::Numbered("[", R"(")" + std::string(200, 'x') + R"(",)", "0]", bytes); },
         256 << 10},
        {"long strings with an escape at their end",
         [](std::size_t bytes) { return Testing::Numbered("[", R"(")" + std::string(200, 'x') + R"(\n",)", "0]", bytes); },
         32 << 10},
    };
    Testing::ExpectCostGrowsLinearly(shapes, [](const std::string& text) {
        const Json parsed = ParseJson(text);
        EXPECT_FALSE(parsed.is_discarded());
        static_cast<void>(FromJson(parsed));
    });
    // Refused where they get too deep, before anything deeper is built: one such message took 0.84
    // s and 292 MiB when each open level kept a table of names.
    const Testing::TextShape deep[] = {
        {"deep arrays", [](std::size_t bytes) { return std::string(bytes / 2, '[') + std::string(bytes / 2, ']'); },
         64 << 10},
        {"deep objects",
         [](std::size_t bytes) { return Testing::Repeated(R"({"a":)", bytes / 5) + "0" + std::string(bytes / 5, '}'); },
         64 << 10},
    };
    Testing::ExpectCostGrowsLinearly(deep, [](const std::string& text) { EXPECT_TRUE(ParseJson(text).is_discarded()); });
}

// An object that grows after a member that holds much moves what its members hold: nested sixty
// deep, each level growing after it holds the rest, a long string costs about what it costs alone.
// (Grown as a vector, an object copied its members, and the copies multiplied with the depth.)
TEST(ProtocolJson, AnObjectThatGrowsMovesWhatItsMembersHold)
{
    const std::string text = R"(")" + std::string(std::size_t(1) << 20, 'x') + R"(")";
    constexpr int kDepth = 60;
    const std::string nested = Testing::Repeated(R"({"a":)", kDepth) + text +
                               Testing::Repeated(R"(,"b":0,"c":0,"d":0,"e":0})", kDepth);
    const std::string alone = R"({"a":)" + text + R"(,"b":0,"c":0,"d":0,"e":0})";
    const auto cost = [](const std::string& json) {
        double least = 1e9;
        for (int run = 0; run < 5; ++run) {
            const double before = Testing::CallingThreadCpuSeconds();
            EXPECT_FALSE(ParseJson(json).is_discarded());
            least = std::min(least, Testing::CallingThreadCpuSeconds() - before);
        }
        return least;
    };
    EXPECT_LT(cost(nested), 10 * cost(alone) + 0.005);
}

// A long string is taken aside and decoded as it comes, and the lexer reads only the rest of the
// text: the value is the library's own, what parsing costs is what is left, and a string that the
// lexer would refuse makes the text refused, whether it came whole or in parts of any length.
TEST(ProtocolJson, LongStringsAreTakenAsideDecodedAndTheRestIsParsed)
{
    const std::string plain(5000, 'x');
    const struct {
        const char* name;
        std::string content;
        // Whether the text is JSON, and then whether its strings are taken aside.
        bool json;
        bool taken;
    } cases[] = {
        {"plain text", plain, true, true},
        {"characters of every length", Testing::Repeated("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 500), true, true},
        {"the highest character", Testing::Repeated("\xF4\x8F\xBF\xBF", 1000), true, true},
        {"a short string", "abc", true, false},
        {"an escape", plain + "\\n", true, true},
        {"an escaped quote at the start", "\\\"" + plain, true, true},
        {"every escape", Testing::Repeated(R"(\"\\\/\b\f\n\r\t\u0000\u00e9\u20AC\ud83d\ude00)", 200), true, true},
        {"escapes twice over", Testing::Repeated(R"(\\\"\\\\\\\")", 1000), true, true},
        {"a raw control character", plain + "\t", false, false},
        {"an overlong form", plain + "\xC0\x80", false, false},
        {"a surrogate", plain + "\xED\xA0\x80", false, false},
        {"past the last character", plain + "\xF4\x90\x80\x80", false, false},
        {"a cut character", plain + "\xE2\x82", false, false},
        {"a lone continuation byte", plain + "\x80", false, false},
        {"an unknown escape", plain + "\\x", false, false},
        {"a short unit escape", plain + "\\u00g0", false, false},
        {"a lone high surrogate", plain + "\\ud83dx", false, false},
        {"a high surrogate before another escape", plain + "\\ud83d\\n", false, false},
        {"a high surrogate before a unit", plain + "\\ud83d\\u0041", false, false},
        {"a lone low surrogate", plain + "\\ude00", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As a member's name and value, among short strings and numbers that pad the text.
        const std::string text = R"({"method":"m","params":{")" + c.content + R"(":")" + c.content +
                                 R"(","n":[)" + Testing::Numbered("", R"("s#",#,)", "0", 4096) + "]}}";
        const Json library = Json::parse(text, nullptr, false);
        ASSERT_EQ(library.is_discarded(), !c.json);
        for (const std::size_t part : {text.size(), std::size_t(1), std::size_t(5), std::size_t(127), std::size_t(4096)}) {
            SCOPED_TRACE(part);
            JsonReading reading;
            for (std::size_t at = 0; at < text.size(); at += part) {
                reading.Append(std::string_view(text).substr(at, part));
            }
            if (c.json) {
                EXPECT_EQ(reading.ParsedBytes(), c.taken ? text.size() - 2 * c.content.size() : text.size());
            }
            const Json parsed = reading.Parse();
            ASSERT_EQ(parsed.is_discarded(), library.is_discarded());
            EXPECT_TRUE(parsed.is_discarded() || parsed == library);
        }
    }
    // Only strings are taken aside, whatever stands between them.
    const std::string spaced = "[" + Testing::Numbered("", R"( "a#" , "x)" + plain + R"(" ,)", "{}", 8192) + "]";
    EXPECT_EQ(JsonReading(spaced).Parse(), Json::parse(spaced));
    EXPECT_LT(JsonReading(spaced).ParsedBytes(), spaced.size() / 100);
}

// A reading's bound on what the lexer reads stops it as soon as that is passed, before the rest is
// kept or parsed; strings taken aside do not count, and those cut keep a start that ends on a whole
// character, however they were escaped.
TEST(ProtocolJson, AReadingStopsPastItsBoundAndCutsItsStringsOnWholeCharacters)
{
    const std::string flat = Testing::Numbered("{", R"("k#":#,)", R"("z":0})", 64 << 10);
    EXPECT_TRUE(ParseJson(flat, kMostMessageDepth, flat.size()) == Json::parse(flat));
    JsonReading bounded(flat.size() - 1);
    bounded.Append(flat);
    EXPECT_EQ(bounded.ParsedBytes(), flat.size());
    EXPECT_TRUE(bounded.Parse().is_discarded());
    const std::string deep(std::size_t(1) << 20, '[');
    EXPECT_EQ(JsonReading(deep, 1000).ParsedBytes(), 1001u);

    const std::string taken = R"({"a":")" + std::string(std::size_t(1) << 20, 'x') + R"("})";
    EXPECT_FALSE(ParseJson(taken, kMostMessageDepth, 16).is_discarded());

    const struct {
        const char* name;
        std::string content;
        std::string start;
    } cuts[] = {
        {"plain", std::string(300, 'x'), std::string(200, 'x')},
        {"a character across the cut", std::string(199, 'x') + "\xE2\x82\xAC" + std::string(100, 'y'), std::string(199, 'x')},
        {"an escaped character across the cut", std::string(198, 'x') + "\\ud83d\\ude00" + std::string(100, 'y'),
         std::string(198, 'x')},
        {"escapes that end on the cut", Testing::Repeated("\\\"", 300), std::string(200, '"')},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        JsonReading reading;
        reading.CutStrings(200);
        reading.Append(R"(["short",")" + c.content + R"("])");
        EXPECT_EQ(reading.Parse(), Json::array({"short", c.start}));
    }
}

// The cut of a page's long strings reads each byte once, whatever the strings hold.
TEST(ProtocolJson, LongStringsAreCutInTimeThatGrowsWithTheTextsLength)
{
    const Testing::TextShape shapes[] = {
        {"many tiny strings", [](std::size_t bytes) { return Testing::Numbered("[", R"("ab",)", "0]", bytes); }, 256 << 10},
        {"escapes cut short",
         [](std::size_t bytes) { return Testing::Numbered("[", R"("\u00e9\ud83d\ude00\\x",)", "0]", bytes); }, 256 << 10},
        {"escaped quotes after backslashes",
         [](std::size_t bytes) { return Testing::Numbered(R"([")", R"(\\\\\\\")", R"("])", bytes); }, 256 << 10},
        {"strings between stretches",
         [](std::size_t bytes) { return Testing::Numbered("[", R"("a",1,2,3,4,5,6,7,)", "0]", bytes); }, 256 << 10},
    };
    Testing::ExpectCostGrowsLinearly(shapes, [](const std::string& text) { static_cast<void>(CutJsonStrings(text, 2)); });
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
