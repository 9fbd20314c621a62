#include "json/BlockAllocator.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonParser.h"
#include "json/JsonTokenizer.h"
#include "tests/json/JsonTestSupport.h"
#include "tests/support/CostShapes.h"
#include "tests/support/RepeatedText.h"
#include "tests/support/ThreadCpuClock.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <string>

using namespace NexluminaBootStrapper;

namespace {

// The root's JSON text, empty without a root.
std::u16string Tree(const Testing::ParsedText& parsed)
{
    return parsed.root == nullptr ? std::u16string() : Text(parsed.root->GetValue().ToJsonText());
}

std::string Nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

} // namespace

TEST(JsonParse, AcceptsWhatTheGrammarAllows)
{
    struct Case {
        const char* text;
        std::u16string tree;
    };
    const Case cases[] = {
        {"{}", u"{  }"},
        {"[]", u"[]"},
        {"{\"a\" 1 \"b\" 2}", u"{ \"a\" : 1 , \"b\" : 2 }"},
        {"[1,,2,]", u"[1,2]"},
        {"{\"a\":1,,}", u"{ \"a\" : 1 }"},
        {"{\"a\":1,\"b\"}", u"{ \"a\" : 1 }"},
        {"{:1}", u"{ \"\" : 1 }"},
        {"{\"a\":{\"b\":[1,{\"c\":null}]}}", u"{ \"a\" : { \"b\" : [1,{ \"c\" : null }] } }"},
        {"{\"t\":true,\"f\":false}", u"{ \"t\" : true , \"f\" : false }"},
        {"[-]", u"[0]"},
        {"[4294967297]", u"[1]"},
        {"[2147483648, -7]", u"[-2147483648,-7]"},
        {"[1e3]", u"[1000.000000]"},
        {"[2.5E-1]", u"[0.250000]"},
        {"[-.5, 1., 1e, 1e+2]", u"[-0.500000,1.000000,1.000000,100.000000]"},
        {"[1e4294967295, 0e999999, 1e-99999]", u"[null,0.000000,0.000000]"},
        // Exponents of 2^32 and beyond stay huge instead of wrapping round to small ones.
        {"[1e4294967296, 1e-4294967296, 2.5e4294967297, 1e18446744073709551617]", u"[null,0.000000,null,null]"},
        {"[\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"]", u"[\"\\\"/\\\\\\b\\f\\n\\r\\t\"]"},
        {"[\"\\u00e9\\u20AC\"]", u"[\"\u00e9\u20ac\"]"},
        {"[\"/Date(1400000000)/\"]", u"[\"\\/Date(1400000000)\\/\"]"},
        {"[\"x/Date(12)/y\"]", u"[\"\\/Date(12)\\/\"]"},
        {"[\"/Date(1400000000123)/\"]", u"[\"\\/Date(1400000000)\\/\"]"},
        {"[\"/Date(12a)/\"]", u"[\"/Date(12a)/\"]"},
        {"[\"/Date()/\"]", u"[\"/Date()/\"]"},
        {"{\"when\":\"/Date(5)/\"}", u"{ \"when\" : \"\\/Date(5)\\/\" }"},
        {"[1] \r\n\t", u"[1]"},
    };
    for (const Case& c : cases) {
        const Testing::ParsedText result = Testing::ParseCopy(c.text);
        EXPECT_NE(result.root, nullptr) << c.text << ": " << result.error;
        EXPECT_EQ(Tree(result), c.tree) << c.text;
        std::string where;
        EXPECT_TRUE(Testing::SameParse(result, Testing::ParseObjectCopy(c.text), where)) << c.text << where;
    }
    const Testing::ParsedText empty = Testing::ParseCopy("");
    EXPECT_EQ(empty.root, nullptr);
    EXPECT_TRUE(empty.error.empty());
}

TEST(JsonParse, ReportsErrorsWithPositionAndLine)
{
    struct Case {
        std::string text;
        const char* error;
        std::ptrdiff_t position;
        int32_t line;
    };
    const Case cases[] = {
        {" {}", "Unexpected character", 0, 1},
        {"\xEF\xBB\xBF{}", "Unexpected character", 0, 1},
        {"\"x\"", "Unexpected character", 0, 1},
        {"5", "Unexpected character", 0, 1},
        {",", "Unexpected character", 0, 1},
        {"[:]", "Unexpected character", 1, 1},
        {"{}{}", "Second root. Only one root allowed", 3, 1},
        {"{]", "Mismatch closing brace/bracket", 1, 1},
        {"]", "Mismatch closing brace/bracket", 0, 1},
        {"{", "Not all objects/arrays have been properly closed", 1, 1},
        {"[\"abc", "Not all objects/arrays have been properly closed", 5, 1},
        {"[1.2.3]", "Bad float number", 1, 1},
        {"[12ab]", "Bad integer number", 1, 1},
        {"[nul]", "Unknown identifier", 1, 1},
        {"[nullx]", "Unexpected character", 5, 1},
        {"[\"a\tb\"]", "Control characters not allowed in strings", 2, 1},
        {"[\"ab\\q\"]", "Unrecognized escape sequence", 2, 1},
        {"[\"ab\\", "Unrecognized escape sequence", 2, 1},
        {"[\"a\\u12\"]", "Bad unicode codepoint", 3, 1},
        {"[\"a\\u12", "Bad unicode codepoint", 3, 1},
        {"{\"a\" : \"x\\ny\",\n\n q}", "Unexpected character", 17, 3},
        {"[1,\n2,\nx]", "Unexpected character", 7, 3},
        {Nested(JsonMaxNestingDepth + 1), "Objects/arrays nested too deeply", JsonMaxNestingDepth, 1},
    };
    for (const Case& c : cases) {
        const Testing::ParsedText result = Testing::ParseCopy(c.text);
        EXPECT_EQ(result.root, nullptr) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
        EXPECT_EQ(result.position, c.position) << c.text;
        EXPECT_EQ(result.line, c.line) << c.text;
        std::string where;
        EXPECT_TRUE(Testing::SameParse(result, Testing::ParseObjectCopy(c.text), where)) << c.text << where;
    }
}

TEST(JsonParse, DeepAndHugeInputsEndQuickly)
{
    EXPECT_NE(Testing::ParseCopy(Nested(JsonMaxNestingDepth)).root, nullptr);
    const double start = Testing::CallingThreadCpuSeconds();
    EXPECT_EQ(Testing::ParseCopy(Nested(100000)).error, "Objects/arrays nested too deeply");
    EXPECT_EQ(Tree(Testing::ParseCopy("[0.4e" + std::string(200, '9') + "]")), u"[null]");
    EXPECT_EQ(Tree(Testing::ParseCopy("[1e-4294967295]")), u"[0.000000]");
    EXPECT_LT(Testing::CallingThreadCpuSeconds() - start, 5.0) << "CPU seconds";
}

// A text packed with values, as a hostile server's 40 MB {"Result":[0,0,...]} of 20 million
// elements is, fails in both parsers as soon as its values outgrow the memory bound, long before
// its end, and in little time and memory; a reply shaped like the service's own parses.
TEST(JsonParse, DenseTextsFailWithinTheMemoryBound)
{
    const auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    std::string wide = "{\"Result\":[" + std::string(40'000'000, ',') + "]}";
    for (std::size_t i = 11; i < wide.size() - 2; i += 2) {
        wide[i] = '0';
    }
    // Each parser decodes the text in place, so each gets a copy of its own.
    std::string again = wide;
    const long peakBefore = peakKilobytes();
    const double start = Testing::CallingThreadCpuSeconds();
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    BlockAllocator allocator(1024);
    JsonObject reply;
    EXPECT_FALSE(reply.Parse(wide.data(), errorPosition, errorText, errorLine, allocator));
    EXPECT_STREQ(errorText, JsonTooDense);
    EXPECT_LT(errorPosition - wide.data(), 2 << 20);
    EXPECT_TRUE(reply.Members().IsEmpty());
    errorText = nullptr;
    EXPECT_EQ(JsonParse(again.data(), errorPosition, errorText, errorLine, allocator), nullptr);
    EXPECT_STREQ(errorText, JsonTooDense);
    EXPECT_LT(errorPosition - again.data(), 2 << 20);
    EXPECT_LT(Testing::CallingThreadCpuSeconds() - start, 5.0) << "CPU seconds";
    EXPECT_LT(peakKilobytes() - peakBefore, 64 * 1024) << "kilobytes more at the peak";

    std::string records = "{\"Result\":[";
    for (int i = 0; i < 10000; ++i) {
        records += std::string(i == 0 ? "" : ",") + R"({"Id":{"Shard":1,"Id":"0123456789abcdef0123456789abcdef"},)" +
                   R"("Name":"Player )" + std::to_string(i) + R"(","Level":7,"Score":12.5,"Active":true,)" +
                   R"("Created":"\/Date(1400000000)\/","Tags":["a","b",3],"Clan":null})";
    }
    records += "]}";
    const Testing::ParsedText parsed = Testing::ParseObjectCopy(records);
    ASSERT_NE(parsed.root, nullptr) << parsed.error;
    const JsonObject* result = parsed.root->GetValue().GetObject();
    EXPECT_EQ(result->FindMember(u"Result")->GetValue().GetArray()->Count(), 10000u);
    EXPECT_NE(Testing::ParseCopy(records).root, nullptr);
}

// A reply is parsed in time that grows with its length, by either parser: its worst shapes at two
// sizes 16 times apart take about 16 times as long, never the square.
TEST(JsonParse, TheWorstShapesAreParsedInTimeThatGrowsWithTheirLength)
{
    const Testing::TextShape shapes[] = {
        {"many names", [](std::size_t bytes) { return Testing::Numbered("{", R"("k#":#,)", R"("z":0})", bytes); }, 8 << 10},
        {"many small items", [](std::size_t bytes) { return Testing::Numbered(R"({"Result":[)", R"("#",)", "0]}", bytes); },
         8 << 10},
        // A string at the bottom keeps it within the memory bound.
        {"deep, again and again",
         [](std::size_t bytes) {
             const std::string deep = std::string(JsonMaxNestingDepth - 2, '[') + '"' + std::string(64, 'x') + '"' +
                                      std::string(JsonMaxNestingDepth - 2, ']') + ",";
             return Testing::Numbered("[", deep, "0]", bytes);
         },
         8 << 10},
        {"a long string of escapes", [](std::size_t bytes) { return Testing::Numbered(R"({"s":")", R"(\u00e9\"\\x)", R"("})", bytes); },
         64 << 10},
        {"a long number", [](std::size_t bytes) { return Testing::Numbered("[1", "0", ".5e3]", bytes); }, 64 << 10},
        {"many dates", [](std::size_t bytes) { return Testing::Numbered("[", R"("\/Date(#)\/",)", "0]", bytes); }, 16 << 10},
    };
    Testing::ExpectCostGrowsLinearly(shapes, [](const std::string& text) {
        EXPECT_NE(Testing::ParseCopy(text).root, nullptr);
        EXPECT_NE(Testing::ParseObjectCopy(text).root, nullptr);
    });
}

TEST(JsonParse, DecodesStringsInPlace)
{
    char text[] = "[\"\\u00e9\\u20ac\\ud83d\"]";
    BlockAllocator allocator(1024);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    const JsonNode* root = JsonParse(text, errorPosition, errorText, errorLine, allocator);
    ASSERT_NE(root, nullptr);
    const JsonNode* string = root->firstChild;
    ASSERT_EQ(string->type, JsonNodeString);
    EXPECT_EQ(string->value.text, text + 2);
    EXPECT_STREQ(string->value.text, "\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD");
    const std::unique_ptr<JsonMember> member(JsonNodeToMember(string));
    EXPECT_EQ(Text(member->GetValue().GetString()), u"\u00e9\u20ac\xd83d");
}

TEST(JsonParse, NumberReaders)
{
    const auto readInt = [](const char* text, int32_t& value) {
        return JsonParseInt(text, text + std::strlen(text), value) - text;
    };
    int32_t integer = 0;
    EXPECT_EQ(readInt("+12", integer), 3);
    EXPECT_EQ(integer, 12);
    EXPECT_EQ(readInt("-4294967295x", integer), 11);
    EXPECT_EQ(integer, 1);
    uint32_t hex = 0;
    const char hexText[] = "1aFg";
    EXPECT_EQ(JsonParseHex(hexText, hexText + 4, hex), hexText + 3);
    EXPECT_EQ(hex, 0x1AFu);
    float real = 0;
    const char floatText[] = "-1.25e2";
    EXPECT_EQ(JsonParseFloat(floatText, floatText + 7, real), floatText + 7);
    EXPECT_EQ(real, -125.0f);
    const char stopped[] = "3.5.1";
    EXPECT_EQ(JsonParseFloat(stopped, stopped + 5, real), stopped + 3);
    EXPECT_EQ(real, 3.5f);
}

TEST(JsonObject, ParsesTextIntoMembers)
{
    const JsonObject object(String(u"{ \"Name\" : \"caf\u00e9\", \"n\" : [1, 2] }"));
    EXPECT_EQ(Text(object.GetString(String(u"name"))), u"caf\u00e9");
    EXPECT_EQ(object.FindMember(String(u"N"))->GetValue().GetArray()->Count(), 2u);

    const JsonObject array(String(u"[1, \"two\"]"));
    ASSERT_EQ(array.Members().Count(), 2u);
    EXPECT_TRUE(array.Members()[0]->GetName().IsEmpty());
    EXPECT_EQ(Text(array.Members()[1]->GetValue().GetString()), u"two");

    EXPECT_TRUE(JsonObject(String(u"{\"a\":1} x")).Members().IsEmpty());

    char text[] = "{\"a\":1,\"b\"";
    JsonObject partial;
    BlockAllocator allocator(1024);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    EXPECT_FALSE(partial.Parse(text, errorPosition, errorText, errorLine, allocator));
    EXPECT_STREQ(errorText, "Not all objects/arrays have been properly closed");
    EXPECT_TRUE(partial.Members().IsEmpty());
}

// A parsed tree keeps its members in storage of its own, which its end frees as a whole: whatever
// is given to the tree afterwards must still be freed (the leak checker watches), and whatever is
// taken out of it must outlive it.
TEST(JsonObject, ParsedTreesCanBeChangedAndOutlived)
{
    auto reply = std::make_unique<JsonObject>(
        String(u"{\"a\":{\"b\":[1,\"two\",{\"c\":true}],\"e\":{}},\"s\":\"text\",\"n\":null,\"d\":\"/Date(7)/\"}"));
    JsonObject* a = reply->FindMember(u"a")->GetValue().GetObject();
    JsonMemberList* b = a->FindMember(u"b")->GetValue().GetArray();
    a->AddMember(new JsonMember(String(u"added"), String(u"heap")));
    for (int32_t i = 0; i < 5; ++i) {
        b->Add(new JsonMember(String(), i));
    }
    b->At(1)->GetValue().SetString(String(u"changed"));
    b->At(2)->GetValue().GetObject()->AddMember(new JsonMember(String(u"d"), 4));
    JsonValue replacement;
    replacement.SetArray(new JsonMemberList);
    b->At(0)->GetValue() = std::move(replacement);
    a->FindMember(u"e")->GetValue().GetObject()->SetByteArray(String(u"bytes"), Array<uint8_t>());
    reply->FindMember(u"n")->GetValue().SetObject(new JsonObject(String(u"{\"x\":[1]}")));
    reply->FindMember(u"s")->GetValue().Clear();
    char more[] = "{\"late\":[\"parsed\"]}";
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    BlockAllocator allocator(1024);
    ASSERT_TRUE(a->FindMember(u"e")->GetValue().GetObject()->Parse(more, errorPosition, errorText, errorLine, allocator));

    const JsonValue moved(std::move(a->FindMember(u"b")->GetValue()));
    const JsonMember copy(*reply->FindMember(u"a"));
    const std::u16string before = Text(reply->ToJsonString());
    reply.reset();
    EXPECT_EQ(Text(moved.ToJsonText()), u"[[],\"changed\",{ \"c\" : true , \"d\" : 4 },0,1,2,3,4]");
    EXPECT_EQ(Text(copy.ToJsonText()),
              u"\"a\" : { \"b\" : [[],\"changed\",{ \"c\" : true , \"d\" : 4 },0,1,2,3,4] , "
              u"\"e\" : { \"bytes\" : [] , \"late\" : [\"parsed\"] } , \"added\" : \"heap\" }");
    EXPECT_NE(before.find(u"\"n\" : { \"x\" : [1] }"), std::u16string::npos) << std::string(before.begin(), before.end());

    // Parsing twice into one object keeps both parses' members.
    JsonObject twice(String(u"{\"x\":1}"));
    char second[] = "[\"y\"]";
    ASSERT_TRUE(twice.Parse(second, errorPosition, errorText, errorLine, allocator));
    EXPECT_EQ(Text(twice.ToJsonString()), u"{ \"x\" : 1 , \"\" : \"y\" }");
}

TEST(BlockAllocator, PacksRoomIntoChainedBlocks)
{
    BlockAllocator allocator(1024);
    auto* first = static_cast<std::byte*>(allocator.Alloc(8));
    auto* second = static_cast<std::byte*>(allocator.Alloc(5));
    auto* third = static_cast<std::byte*>(allocator.Alloc(8));
    EXPECT_EQ(second, first + 8);
    EXPECT_EQ(third, second + 8);
    // The rest of the first block's 1008 bytes of room fits exactly; one more byte needs a block.
    auto* rest = static_cast<std::byte*>(allocator.Alloc(1008 - 24));
    EXPECT_EQ(rest, third + 8);
    std::memset(rest, 0xAB, 1008 - 24);
    auto* next = static_cast<std::byte*>(allocator.Alloc(1));
    EXPECT_NE(next, rest + 1008 - 24);
    // A request beyond the block size gets a block of its own.
    std::memset(allocator.Alloc(5000), 0xCD, 5000);

    BlockAllocator other(64);
    other.Swap(allocator);
    std::memset(other.Alloc(1000), 0, 1000);
    allocator.FreeAll();
    std::memset(allocator.Alloc(100), 0, 100);
}
