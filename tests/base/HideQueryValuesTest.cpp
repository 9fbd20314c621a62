#include "base/HideQueryValues.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <string>

namespace NexluminaBootStrapper {
namespace {

TEST(HideQueryValues, HidesEveryQueryValueOfEveryAddressAndLeavesTheRestAsItIs)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"http://127.0.0.1:18470/Overlay/Overlay/?gameId=2-abc&authToken=1-bbbb&SteamLOgin=true",
         "http://127.0.0.1:18470/Overlay/Overlay/?gameId=********&authToken=********&SteamLOgin=********"},
        // The fragment is not part of the query; a "?" in it starts none.
        {"https://pay.example/checkout?order=7&authToken=1-bbbb#step=2",
         "https://pay.example/checkout?order=********&authToken=********#step=2"},
        {"https://pay.example/page#top?authToken=1-bbbb", "https://pay.example/page#top?authToken=1-bbbb"},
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
        {"see http://h/p and https://h/q#a?b=c then", "see http://h/p and https://h/q#a?b=c then"},
        {"ends in ://", "ends in ://"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HideQueryValues(c.text), c.shown) << c.text;
    }
}

// An address that is not a web address has its query too, as far as its fragment.
TEST(HideQueryValues, HidesTheQueryValuesOfOneAddressOfAnyKind)
{
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"/Overlay/?gameId=1&authToken=1-bbbb#top", "/Overlay/?gameId=********&authToken=********#top"},
        {"javascript:location='/p?t=1-bbbb'", "javascript:location='/p?t=********"},
        {"file:///etc/passwd?1-bbbb", "file:///etc/passwd?********"},
        {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HideAddressQuery(c.address), c.shown) << c.address;
    }
}

// A page writes what it likes to its console, as long as it likes: a query of a million parts
// without a value is hidden in time that grows with its length, not with its square.
TEST(HideQueryValues, ALongQueryIsHiddenQuickly)
{
    std::string text = "http://h/p?";
    std::string shown = text;
    for (int part = 0; part < (1 << 20); ++part) {
        text += part == 0 ? "a" : "&a";
        shown += part == 0 ? "********" : "&********";
    }
    const double start = Testing::CallingThreadCpuSeconds();
    EXPECT_EQ(HideQueryValues(text), shown);
    EXPECT_EQ(HideAddressQuery(text), shown);
    EXPECT_LT(Testing::CallingThreadCpuSeconds() - start, 5.0) << "CPU seconds";
}

} // namespace
} // namespace NexluminaBootStrapper
