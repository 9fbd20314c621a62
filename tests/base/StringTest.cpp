#include "base/String.h"

#include "support/Printers.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace NexluminaBootStrapper;

TEST(String, EmptyFormsAgree)
{
    const String fromNull(static_cast<const char*>(nullptr));
    const String fromWideNull(static_cast<const char16_t*>(nullptr));
    for (const String* s : {&fromNull, &fromWideNull}) {
        EXPECT_EQ(*s, String());
        EXPECT_EQ(s->Length(), 0u);
        EXPECT_EQ(s->Capacity(), 0u);
        ASSERT_NE(s->CStr(), nullptr);
        EXPECT_EQ(s->CStr()[0], u'\0');
    }
    EXPECT_EQ(String(""), String(u""));
    EXPECT_TRUE(String(0u, u"abc").IsEmpty());
}

TEST(String, ConstructionSizesExactly)
{
    EXPECT_EQ(String(u"abc").Capacity(), 4u);
    EXPECT_EQ(String("h\xC3\xA9").Capacity(), 3u);
    EXPECT_EQ(Text(String("h\xC3\xA9")), u"h\u00E9");

    const String shortText(5, u"ab");
    EXPECT_EQ(shortText.Capacity(), 6u);
    EXPECT_EQ(shortText.Length(), 5u);
    EXPECT_EQ(shortText.View(), std::u16string_view(u"ab\0\0\0", 5));

    String grown(u"abc");
    grown += u"defghijklmnop";
    const String copy(grown);
    EXPECT_EQ(copy.Capacity(), grown.Length() + 1);
    EXPECT_EQ(String(grown, 10).Capacity(), grown.Length() + 11);

    String assigned(u"a long text here");
    assigned = String(u"ab");
    EXPECT_EQ(assigned.Capacity(), 3u);
    assigned = String();
    EXPECT_EQ(assigned.Capacity(), 0u);
}

TEST(String, AppendGrowsWithSlack)
{
    String s;
    s += u"ab";
    EXPECT_EQ(s.Capacity(), 20u);
    s.AppendUnit(u'c');
    EXPECT_EQ(s.Capacity(), 20u);
    EXPECT_EQ(Text(s), u"abc");
    s.AppendUnit(u'\0');
    EXPECT_EQ(s.Length(), 3u);

    String unit;
    unit.AppendUnit(u'x');
    EXPECT_EQ(unit.Capacity(), 2u + 0 + 16);

    String reserved(u"ab");
    reserved.Reserve(10);
    EXPECT_EQ(reserved.Capacity(), 11u);
    EXPECT_EQ(Text(reserved), u"ab");

    EXPECT_EQ(Text(String(u"ab") + u""), u"ab");
    EXPECT_EQ(Text(String() + u"cd"), u"cd");
    EXPECT_EQ((String(u"ab") + String(u"cd")).Capacity(), 5u);
}

TEST(String, AppendAndAssignFromItself)
{
    String s(u"abc");
    s += s;
    EXPECT_EQ(Text(s), u"abcabc");
    s.Append(s.CStr() + 4);
    EXPECT_EQ(Text(s), u"abcabcbc");
    s.Assign(s.CStr());
    EXPECT_EQ(Text(s), u"abcabcbc");
    s.Assign(s.CStr() + 5);
    EXPECT_EQ(Text(s), u"cbc");
    s = s;
    EXPECT_EQ(Text(s), u"cbc");
}

TEST(String, ComparisonFoldsOnlyAsciiLetters)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    const Case cases[] = {
        {u"abc", u"ABC", true},    {u"\u00E9", u"\u00C9", false}, {u"a", u"b", false},
        {u"", u"", true},          {u"ab", u"abc", false},        {u"[", u"{", false},
        {u"Hello", u"hELLO", true}, {u"a\u0100", u"A\u0100", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.a) == String(c.b), c.equal) << std::u16string(c.a).size();
        EXPECT_EQ(String(c.a) != String(c.b), !c.equal);
        EXPECT_EQ(WideCompareNoCase(c.a, c.b) == 0, c.equal);
    }
    EXPECT_LT(WideCompareNoCase(u"a", u"b"), 0);
    EXPECT_EQ(WideCompareNoCaseN(u"abX", u"ABy", 2), 0);
}

TEST(String, StartsAndEndsWith)
{
    struct Case {
        const char16_t* text;
        const char16_t* other;
        bool starts;
        bool ends;
    };
    const Case cases[] = {
        {u"abc", u"", false, false}, {u"", u"", false, false},     {u"Hello.EXE", u"hello", true, false},
        {u"Hello.EXE", u".exe", false, true}, {u"ab", u"abc", false, false}, {u"abc", u"ABC", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).StartsWith(c.other), c.starts);
        EXPECT_EQ(String(c.text).EndsWith(c.other), c.ends);
    }
}

TEST(String, PiecesClampTheirBounds)
{
    const String hello(u"hello");
    EXPECT_EQ(Text(String(u"abc").Left(10)), u"abc");
    EXPECT_EQ(Text(String(u"abc").Left(-3)), u"");
    EXPECT_EQ(Text(String(u"abc").Right(-1)), u"");
    EXPECT_EQ(Text(String(u"abc").Right(2)), u"bc");
    EXPECT_EQ(Text(hello.Mid(1, 100)), u"ello");
    EXPECT_EQ(Text(hello.Mid(7, 2)), u"");
    EXPECT_EQ(Text(hello.Mid(1, 0xFFFFFFFF)), u"ello");
    EXPECT_EQ(Text(hello.Mid(2, 2)), u"ll");
}

TEST(String, Find)
{
    struct Case {
        const char16_t* text;
        const char16_t* needle;
        bool reverse;
        bool ignoreCase;
        int32_t start;
        int32_t expected;
    };
    const Case cases[] = {
        {u"abcb", u"b", false, false, -1, 1},
        {u"abcb", u"b", true, false, -1, 3},
        {u"abcb", u"b", true, false, 3, 1},
        {u"abcb", u"b", false, false, 2, 3},
        {u"abcb", u"b", false, false, 99, 3},
        {u"abcb", u"cb", true, false, 99, 2},
        {u"abc", u"B", false, true, -1, 1},
        {u"abc", u"", false, true, -1, -1},
        {u"abc", u"", false, false, 2, 2},
        {u"abc", u"", false, false, -1, 0},
        {u"", u"", false, false, -1, 0},
        {u"abc", u"", true, false, -1, 2},
        {u"", u"", true, false, -1, -1},
        {u"abc", u"d", false, false, -1, -1},
        {u"aBcAbC", u"abc", true, true, -1, 3},
        {u"\u00E9t\u00E9", u"\u00C9T", false, true, -1, 0},
        {u"x\u00FF", u"\u009F", false, true, -1, 1},
        {u"abc", u"abcd", true, false, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).Find(c.needle, c.reverse, c.ignoreCase, c.start), c.expected)
            << "needle size " << std::u16string(c.needle).size() << " start " << c.start;
    }
    EXPECT_EQ(String(u"abc").Find(static_cast<const char16_t*>(nullptr)), -1);
    EXPECT_EQ(String(u"abc").Find(String(u"c")), 2);
}

TEST(String, CaseTable)
{
    const String mixed(std::u16string(u"\u00C0\u00D0\u00D7\u008C\u009F\u00DE\u00DFaZ").c_str());
    EXPECT_EQ(Text(mixed.ToLower()), u"\u00E0\u00D0\u00F7\u009C\u00FF\u00FE\u00DFaz");
    const String lower(u"\u00E0\u00F0\u00F7\u009C\u00FF\u00FE\u00DFaZ\u0101");
    EXPECT_EQ(Text(lower.ToUpper()), u"\u00C0\u00F0\u00F7\u008C\u009F\u00DE\u00DFAZ\u0101");
    for (char32_t u = 0; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        if (ToUpperChar(unit) != unit) {
            EXPECT_EQ(ToLowerChar(ToUpperChar(unit)), unit) << static_cast<uint32_t>(u);
        }
    }
}

TEST(String, Replace)
{
    const String source(u"aBcb");
    EXPECT_EQ(Text(source.Replace(u"b", u"xx", true)), u"axxcxx");
    EXPECT_EQ(Text(source), u"aBcb");
    EXPECT_EQ(Text(source.Replace(u"b", u"xx", false)), u"aBcxx");
    EXPECT_EQ(Text(source.Replace(u"", u"xx", false)), u"aBcb");
    EXPECT_EQ(Text(String().Replace(u"a", u"xx", false)), u"");
    EXPECT_EQ(Text(String(u"aaa").Replace(u"aa", u"b", false)), u"ba");
    EXPECT_EQ(Text(String(u"aaa").Replace(u"a", u"", false)), u"");
}

TEST(String, ReplaceInPlace)
{
    struct Case {
        const char16_t* text;
        const char16_t* from;
        const char16_t* to;
        uint32_t count;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"ABc", u"ab", u"xyz", 0, u"ABc"},
        {u"abcAB", u"ab", u"xyz", 2, u"xyzcxyz"},
        {u"ABc", u"ab", u"xy", 1, u"xyc"},
        {u"abab", u"ab", u"ab", 0, u"abab"},
        {u"abab", u"AB", u"ab", 2, u"abab"},
        {u"", u"a", u"b", 0, u""},
        {u"abc", u"", u"b", 0, u"abc"},
        {u"a.b.c", u".", u"", 2, u"abc"},
        {u"aaaa", u"aa", u"b", 2, u"bb"},
        {u"xaa", u"a", u"b", 2, u"xbb"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.ReplaceInPlace(c.from, c.to), c.count) << std::u16string(c.text).size();
        EXPECT_EQ(Text(s), c.result);
    }
    String s(u"abc");
    EXPECT_EQ(s.ReplaceInPlace(u"a", nullptr), 0u);
    EXPECT_EQ(s.ReplaceInPlace(s.CStr(), u"xy"), 1u);
    EXPECT_EQ(Text(s), u"xy");
}

TEST(String, IsNumeric)
{
    for (const char16_t* yes : {u"-", u".", u"-.", u"12.5", u"0", u".5", u"-12"}) {
        EXPECT_TRUE(String(yes).IsNumeric());
    }
    for (const char16_t* no : {u"", u"+1", u"1e5", u"1.2.3", u"1-", u" 1", u"..", u"-1.2."}) {
        EXPECT_FALSE(String(no).IsNumeric());
    }
}

// Random operation sequences against std::u16string, with the slack rule modelled too.
TEST(String, RandomOperationsMatchModel)
{
    std::mt19937 random(20261215);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const std::u16string alphabet = u"abAB|\u00E9";
    const auto randomText = [&](uint32_t maxLength) {
        std::u16string t;
        for (uint32_t n = pick(maxLength + 1); n > 0; --n) {
            t += alphabet[pick(static_cast<uint32_t>(alphabet.size()))];
        }
        return t;
    };

    String s;
    std::u16string model;
    uint32_t modelCapacity = 0;
    for (int step = 0; step < 5000; ++step) {
        const std::u16string arg = randomText(4);
        switch (pick(8)) {
        case 0: {
            s += String(arg.c_str());
            if (!arg.empty()) {
                model += arg;
                if (model.size() + 1 > modelCapacity) {
                    modelCapacity = static_cast<uint32_t>(model.size() + 1 + 3 * (model.size() + 1) / 8 + 16);
                }
            }
            break;
        }
        case 1:
            s = String(arg.c_str());
            model = arg;
            modelCapacity = arg.empty() ? 0 : static_cast<uint32_t>(arg.size() + 1);
            break;
        case 2: {
            const uint32_t start = pick(static_cast<uint32_t>(model.size() + 3));
            const uint32_t n = pick(static_cast<uint32_t>(model.size() + 3));
            const String piece = s.Mid(start, n);
            const std::u16string expected = start < model.size() ? model.substr(start, n) : u"";
            ASSERT_EQ(Text(piece), expected) << step;
            break;
        }
        case 3: {
            const int32_t start = static_cast<int32_t>(pick(static_cast<uint32_t>(model.size() + 2))) - 1;
            const int32_t found = s.Find(arg.c_str(), false, false, start);
            const std::size_t from = start < 0 || model.empty()
                ? 0
                : std::min<std::size_t>(static_cast<std::size_t>(start), model.size() - 1);
            const std::size_t expected = model.find(arg, from);
            ASSERT_EQ(found, expected == std::u16string::npos ? -1 : static_cast<int32_t>(expected)) << step;
            break;
        }
        case 4: {
            if (arg.empty()) {
                break;
            }
            const int32_t found = s.Find(arg.c_str(), true, false, -1);
            const std::size_t expected = model.rfind(arg);
            ASSERT_EQ(found, expected == std::u16string::npos ? -1 : static_cast<int32_t>(expected)) << step;
            break;
        }
        case 5: {
            const std::u16string to = randomText(3);
            const String replaced = s.Replace(arg.c_str(), to.c_str(), false);
            std::u16string expected;
            if (arg.empty()) {
                expected = model;
            } else {
                std::size_t at = 0;
                for (std::size_t hit; (hit = model.find(arg, at)) != std::u16string::npos; at = hit + arg.size()) {
                    expected += model.substr(at, hit - at) + to;
                }
                expected += model.substr(at);
            }
            ASSERT_EQ(Text(replaced), expected) << step;
            break;
        }
        case 6:
            if (model.size() > 40) {
                s = s.Left(10);
                model = model.substr(0, 10);
                modelCapacity = static_cast<uint32_t>(model.size() + 1);
            }
            break;
        default: {
            const String copy(s);
            ASSERT_EQ(copy, s);
            ASSERT_EQ(copy.Capacity(), model.empty() ? 0u : model.size() + 1);
            break;
        }
        }
        ASSERT_EQ(Text(s), model) << step;
        ASSERT_EQ(s.Capacity(), modelCapacity) << step;
    }
}
