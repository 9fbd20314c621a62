#include "base/HideQueryValues.h"
#include "platform/SecretValues.h"
#include "tests/support/CostShapes.h"
#include "tests/support/RepeatedText.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper {
namespace {

using Testing::Repeated;

TEST(HideQueryValues, HidesEveryQueryValueOfEveryAddressAndLeavesTheRestAsItIs)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"http://127.0.0.1:18470/Overlay/Overlay/?gameId=2-abc&authToken=1-bbbb&SteamLOgin=true",
         "http://127.0.0.1:18470/Overlay/Overlay/?gameId=********&authToken=********&SteamLOgin=********"},
        // A fragment's parameters, and the query of a hash route, are hidden as a query's are.
        {"https://pay.example/checkout?order=7&authToken=1-bbbb#step=2",
         "https://pay.example/checkout?order=********&authToken=********#step=********"},
        {"https://x/cb#access_token=1-bbbb&state=7", "https://x/cb#access_token=********&state=********"},
        {"https://h/app#/login?authToken=1-bbbb", "https://h/app#/login?authToken=********"},
        {"https://pay.example/page#top?1-bbbb", "https://pay.example/page#top?********"},
        // The password of a user part; the user's name, the host and the port stay.
        {"https://user:1-bbbb@host/p", "https://user:********@host/p"},
        {"ftp://user:1-bb:bb@host:21", "ftp://user:********@host:21"},
        // Written with escaped slashes, as JSON text shows an address.
        {R"({"url":"https:\/\/h\/p?authToken=1-bbbb","back":"https:\/\/u:1-bbbb@h\/#t=1-bbbb"})",
         R"({"url":"https:\/\/h\/p?authToken=********","back":"https:\/\/u:********@h\/#t=********"})"},
        // A decoded address holds blanks and quotes in its query: the parts after them are hidden
        // too, as long as a named part follows before the line or the next address begins.
        {"https://h/p?q=a b&authToken=1-bbbb (1)", "https://h/p?q=********&authToken=******** (1)"},
        {"https://h/p?q=say \"hi\" 'x'&authToken=1-bbbb", "https://h/p?q=********&authToken=********"},
        {"https://h/app#/login?q=a b&authToken=1-bbbb", "https://h/app#/login?q=********&authToken=********"},
        {"https://h/p?q=Tom & Jerry", "https://h/p?q=******** & Jerry"},
        {"\"https://h/?a=1\" and \"https://i/?b=2&c=3\"",
         "\"https://h/?a=********\" and \"https://i/?b=********&c=********\""},
        {"https://h/?a=1\nx&b=2", "https://h/?a=********\nx&b=2"},
        // A part without a name may be the secret itself; an empty part stays empty.
        {"http://h/p?1-bbbb&&x=", "http://h/p?********&&x=********"},
        {"http://h/p?", "http://h/p?"},
        {"http://h/p?a=b=c", "http://h/p?a=********"},
        // An address that stands for a value is part of that value.
        {"http://h/p?next=http://other/q?authToken=1-bbbb&x=1", "http://h/p?next=********&x=********"},
        // Addresses inside longer text: a browser's console line, an error's stack, a quoted address.
        {"[1216:INFO:CONSOLE:1] \"hello\", source: http://127.0.0.1:18999/page.html?gameId=1&authToken=1-bbbb (1)",
         "[1216:INFO:CONSOLE:1] \"hello\", source: http://127.0.0.1:18999/page.html?gameId=********&authToken=******** "
         "(1)"},
        {"Error: boom\n    at f (http://h/p.html?authToken=1-bbbb:3:9)\n    at http://h/p.html?authToken=1-bbbb:5:1",
         "Error: boom\n    at f (http://h/p.html?authToken=********\n    at http://h/p.html?authToken=********"},
        {"open 'file:///tmp/a.html?authToken=1-bbbb' or \"ws://h/?t=1-bbbb\"<br>",
         "open 'file:///tmp/a.html?authToken=********' or \"ws://h/?t=********\"<br>"},
        // Text without an address, or with addresses without a query, is unchanged.
        {"", ""},
        {"nothing to hide? a=b&c=d", "nothing to hide? a=b&c=d"},
        {"data:text/html,<p>?a=b</p> and javascript:f('?a=b')", "data:text/html,<p>?a=b</p> and javascript:f('?a=b')"},
        {"see http://h/p, https://user@h:8080/q#top and a b&c=d, a@b:c/d",
         "see http://h/p, https://user@h:8080/q#top and a b&c=d, a@b:c/d"},
        {"ends in ://", "ends in ://"},
        {"escaped https:\\/\\/h\\/p#top", "escaped https:\\/\\/h\\/p#top"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HideQueryValues(c.text), c.shown) << c.text;
    }
}

// An address that is not a web address has its query too, as far as its fragment; blanks and
// quotes are part of the one address.
TEST(HideQueryValues, HidesTheQueryValuesOfOneAddressOfAnyKind)
{
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"/Overlay/?gameId=1&authToken=1-bbbb#top", "/Overlay/?gameId=********&authToken=********#top"},
        {"https://user:1-bbbb@host/?a=1#access_token=1-bbbb",
         "https://user:********@host/?a=********#access_token=********"},
        {"javascript:location='http://u:1-bbbb@h/'", "javascript:location='http://u:********@h/'"},
        {"/app#/login?authToken=1-bb bb", "/app#/login?authToken=********"},
        {"javascript:location='/p?t=1-bbbb'", "javascript:location='/p?t=********"},
        {"file:///etc/passwd?1-bbbb", "file:///etc/passwd?********"},
        {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HideAddressQuery(c.address), c.shown) << c.address;
    }
}

// Of a text's start, what the rest of the text could still make part of a masked value is not
// settled: a password whose "@" may follow, a query part that may go on after a blank once a named
// part follows, the parameters of a fragment whose "=" may follow. A mark stands as it is: more
// text only lengthens what it masks.
TEST(HideQueryValues, OfATextsStartOnlyWhatTheRestCannotMaskIsSettled)
{
    const struct {
        const char* start;
        const char* settled;
    } cases[] = {
        {"see http://u:pass", "see http://u:"},
        {"see http://u:pa@h:8", "see http://u:"},
        {"http://h/?a=1 and more", "http://h/?a=********"},
        {"http://h/?a=1 &b", "http://h/?a=********"},
        {"http://h/#top", "http://h/#"},
        {"http://h/?a=1&b", "http://h/?a=********&********"},
        {"http://h/#/r?a", "http://h/#/r?********"},
        {"http://h/#t=1 x", "http://h/#t=********"},
        {"http://h/?a&=", "http://h/?********&=********"},
        // A name may hold "://": one that the start cuts may still get its "=", which would make the
        // part before the blank reach over it.
        {"http://h/?q=a b&c://d", "http://h/?q=********"},
        // What the start's own characters settle.
        {"http://h/?a=1 b\nc", "http://h/?a=******** b\nc"},
        {"http://u:p@h/x", "http://u:********@h/x"},
        {"http://user@h", "http://user@h"},
        {"http://h/p and http:/", "http://h/p and http:/"},
        {"no address", "no address"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const Os::MaskedText start = MaskQueryValues(c.start, Os::TextExtent::Start);
        EXPECT_EQ(start.Settled(), c.settled) << c.start;
        EXPECT_EQ(start.Shown(), HideQueryValues(c.start)) << c.start;
        EXPECT_EQ(MaskQueryValues(c.start, Os::TextExtent::Whole).Settled(), HideQueryValues(c.start)) << c.start;
    }
}

// Of any text, the settled part of no start shows what the whole text masks. The texts are random runs
// of the pieces that addresses are made of, each piece followed by a letter of its own: a letter that a
// start shows and the whole text does not is one that the whole text masks.
TEST(HideQueryValues, NoStartOfATextShowsWhatTheWholeTextMasks)
{
    const std::string_view pieces[] = {"", "://", ":\\/\\/", "?", "#", "&", "=", " ",
                                       "@", ":", "\"", "'", "\n", "/", "<"};
    const std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 random(58);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t count = 1 + random() % 24;
        for (std::size_t i = 0; i < count; ++i) {
            text.append(pieces[random() % std::size(pieces)]).push_back(letters[i]);
        }
        const std::string whole = HideQueryValues(text);
        for (std::size_t length = 0; length < text.size(); ++length) {
            const Os::MaskedText start =
                MaskQueryValues(std::string_view(text).substr(0, length), Os::TextExtent::Start);
            const std::string_view settled = start.Settled();
            const auto masked = std::find_if(settled.begin(), settled.end(), [&](char c) {
                return letters.find(c) != std::string_view::npos && whole.find(c) == std::string::npos;
            });
            ASSERT_TRUE(masked == settled.end()) << "the start of " << length << " bytes of \"" << text
                                                 << "\" shows \"" << settled << "\", the whole text \"" << whole << "\"";
        }
    }
}

// A page writes what it likes to its console, as long as it likes: each of these texts is hidden in
// time that grows with its length, not with its square (quadratic scans took minutes over them).
TEST(HideQueryValues, TheWorstTextsAreHiddenInTimeThatGrowsWithTheirLength)
{
    constexpr int times = 200000;
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"many short addresses", Repeated("http://a?b ", times), Repeated("http://a?******** ", times)},
        {"a JSON list of image addresses", "[" + Repeated(R"("https:\/\/img.example\/a.png?v=3 x",)", times) + "0]",
         "[" + Repeated(R"("https:\/\/img.example\/a.png?v=******** x",)", times) + "0]"},
        {"blanks in decoded queries", Repeated("http://a?b c&d=e f ", times),
         Repeated("http://a?********&d=******** f ", times)},
        {"one query of a million parts", "http://h/p?a" + Repeated("&a", 1 << 20),
         "http://h/p?********" + Repeated("&********", 1 << 20)},
        {"user parts", Repeated("http://u:p@h ", times), Repeated("http://u:********@h ", times)},
        {"no address at all", Repeated("a:b/c?d=e&f ", times), Repeated("a:b/c?d=e&f ", times)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double start = Testing::CallingThreadCpuSeconds();
        EXPECT_EQ(HideQueryValues(c.text), c.shown);
        // A sanitized Debug build takes a few tenths of a second for each.
        EXPECT_LT(Testing::CallingThreadCpuSeconds() - start, 5.0) << "CPU seconds";
    }
    const std::string query = "http://h/p?a" + Repeated("&a", 1 << 20);
    const double start = Testing::CallingThreadCpuSeconds();
    EXPECT_EQ(HideAddressQuery(query), "http://h/p?********" + Repeated("&********", 1 << 20));
    EXPECT_LT(Testing::CallingThreadCpuSeconds() - start, 5.0) << "CPU seconds";
}

// The masking of log lines, of addresses and of the secrets held, costs time in the text's length:
// its worst texts at two sizes 16 times apart take about 16 times as long, never the square.
TEST(HideQueryValues, TheMaskingOfLogLinesCostsTimeInTheTextsLength)
{
    const Testing::TextShape addresses[] = {
        {"many short addresses", [](std::size_t bytes) { return Testing::Numbered("", "http://a#?b ", "", bytes); }, 32 << 10},
        {"one query of many parts", [](std::size_t bytes) { return Testing::Numbered("http://h/p?a", "&a", "", bytes); },
         16 << 10},
        {"blanks in decoded queries",
         [](std::size_t bytes) { return Testing::Numbered("", "http://a?b c&d=e f ", "", bytes); }, 32 << 10},
        {"user parts", [](std::size_t bytes) { return Testing::Numbered("", "http://u:p@h ", "", bytes); }, 32 << 10},
        {"a long user part", [](std::size_t bytes) { return Testing::Numbered("http://u:", "p", "@h/", bytes); }, 128 << 10},
        {"escaped slashes",
         [](std::size_t bytes) { return Testing::Numbered("", R"("https:\/\/i\/a.png?v=3 x",)", "", bytes); }, 32 << 10},
    };
    Testing::ExpectCostGrowsLinearly(addresses, [](const std::string& text) { static_cast<void>(HideQueryValues(text)); });

    Os::SecretValues secrets;
    for (const char* secret : {"aaaaaaaaaaaaaaab", "aaaaaaab", "a%aaaab", "a\\aab", "3-9f8e7d6c5b4a3928"}) {
        secrets.Add(secret);
    }
    const Testing::TextShape texts[] = {
        {"almost the secrets",
         [](std::size_t bytes) { return Testing::Numbered("", "aaaaaaaaaaaaaaa aaaaaaa%61b ", "", bytes); }, 8 << 10},
        {"the secrets again and again",
         [](std::size_t bytes) { return Testing::Numbered("", "3-9f8e7d6c5b4a3928", "", bytes); }, 16 << 10},
        {"escapes", [](std::size_t bytes) { return Testing::Numbered("", R"(\u0061%61\\a+%)", "", bytes); }, 16 << 10},
    };
    Testing::ExpectCostGrowsLinearly(texts, [&secrets](const std::string& text) { static_cast<void>(secrets.Hide(text)); });
}

} // namespace
} // namespace NexluminaBootStrapper
