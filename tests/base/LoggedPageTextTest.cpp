#include "base/LoggedPageText.h"
#include "platform/HeldSecrets.h"
#include "tests/support/RepeatedText.h"
#include "tests/support/SecretRuns.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <string>

namespace NexluminaBootStrapper {
namespace {

// A page's text is shown cut, and what is cut off costs nothing: a line of 16 MiB, as UTF-16 and
// as UTF-8, is logged again and again in the time that a few KiB take.
TEST(LoggedPageText, ALongTextIsCutBeforeAnyWorkIsDoneForIt)
{
    std::u16string wide;
    std::string narrow;
    while (narrow.size() < (std::size_t(16) << 20)) {
        wide += u"http://a?b ";
        narrow += "http://a?b ";
    }
    std::string shown;
    while (shown.size() + 18 <= kLoggedPageTextBytes) {
        shown += "http://a?******** ";
    }
    const double start = Testing::CallingThreadCpuSeconds();
    for (int i = 0; i < 20; ++i) {
        const std::string fromWide = LoggedPageText(wide);
        const std::string fromNarrow = LoggedPageText(narrow);
        ASSERT_EQ(fromWide.size(), kLoggedPageTextBytes);
        ASSERT_EQ(fromWide, fromNarrow);
        ASSERT_TRUE(fromWide.starts_with(shown)) << fromWide;
    }
    // Converting or masking the whole text once takes longer than all of these.
    EXPECT_LT(Testing::CallingThreadCpuSeconds() - start, 0.5) << "CPU seconds";
}

// Where the cut falls on a secret, no part of it is shown; nor is a character cut in two.
TEST(LoggedPageText, NothingIsShownInPartAtTheCut)
{
    Os::HeldSecret token;
    token.Hold({"3-0123456789abcdef"});
    const std::string before(kLoggedPageTextBytes - 4, 'x');
    const std::string address = std::string(kLoggedPageTextBytes - 14, 'x') + " http";
    std::string letters = "x";
    for (std::size_t i = 0; i < kLoggedPageTextBytes / 2; ++i) {
        letters += "é";
    }
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"a held secret", before + "3-0123456789ABCDEF and more", before + "****"},
        {"a held secret, JSON-escaped", before + "\\u0033-0123456789abcdef", before + "****"},
        {"the password of a user part", address + "s://u:" + std::string(600, 'p') + "@h/", address + "s://u:***"},
        {"a query value", address + "://h?a=" + std::string(600, 'v') + "&b=1", address + "://h?a=**"},
        // What the rest of a text would mask is not shown of its start either.
        {"a password whose \"@\" is not read", address + "s://u:" + std::string(9000, 'p') + "@h/",
         address + "s://u:"},
        {"a query part that goes on after a blank", address + "://h?q=a" + Testing::Repeated(" w", 5000) + "&t=1",
         address + "://h?q=**"},
        {"a fragment whose \"=\" is not read", address + "://h#" + std::string(9000, 'f') + "=1", address + "://h#"},
        {"a part whose name holds \"://\" and whose \"=\" is not read",
         "at http://h?q=a b&c://" + std::string(9000, 'd') + "=1", "at http://h?q=********"},
        {"a character of two bytes", letters, letters.substr(0, kLoggedPageTextBytes - 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoggedPageText(c.text), c.shown) << c.name;
    }
}

// A page writes a held secret many times in one line, after leads of every length, also after a
// long address whose query value is masked: the masks shorten what was read, yet no line shows a
// part of the copy that the read cut in two, whether the page's text came as UTF-8 or UTF-16. (After
// a blank the query could go on, so the line ends there.)
TEST(LoggedPageText, NoLineShowsAnyPartOfAHeldSecret)
{
    const std::string secret = "3-9f8e7d6c5b4a39281706f5e4d3c2b1a0f9";
    Os::HeldSecret token;
    token.Hold({secret});
    const std::string address = "at http://h/p?q=" + std::string(3000, 'v');
    const struct {
        std::string before;
        std::string shown;
    } cases[] = {{"", ""}, {address + "\n", "at http://h/p?q=********\n"}, {address + " ", "at http://h/p?q=********"}};
    for (const auto& c : cases) {
        for (const std::string& text : Testing::SecretAfterLeads(secret, c.before, 300)) {
            const std::string line = LoggedPageText(text);
            EXPECT_LT(Testing::LongestSecretRun(line, secret), 8u) << line;
            EXPECT_TRUE(line.starts_with(c.shown)) << line;
            EXPECT_EQ(LoggedPageText(std::u16string(text.begin(), text.end())), line);
        }
    }
}

} // namespace
} // namespace NexluminaBootStrapper
