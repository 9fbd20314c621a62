#include "base/LoggedPageText.h"
#include "platform/HeldSecrets.h"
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
        {"a character of two bytes", letters, letters.substr(0, kLoggedPageTextBytes - 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoggedPageText(c.text), c.shown) << c.name;
    }
}

} // namespace
} // namespace NexluminaBootStrapper
