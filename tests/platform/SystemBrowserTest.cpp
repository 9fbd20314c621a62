#include "platform/RecordingProcessStarter.h"
#include "platform/SystemBrowser.h"

#include "tests/platform/FakeOpenerPath.h"

#include <gtest/gtest.h>


using namespace NexluminaBootStrapper::Os;
using NexluminaBootStrapper::Testing::FakeOpenerPath;

namespace {

TEST(SystemBrowser, OpensOnlyAbsoluteWebLinksAsTheOpenersOneArgument)
{
    RecordingProcessStarter starter;
    const ScopedProcessStarter install(starter);
    const FakeOpenerPath path(true);
    struct Case {
        const char* link;
        bool opened;
    };
    const Case cases[] = {
        {"https://store.example.com/buy?item=3&x=a b", true},
        {"HTTP://example.com", true},
        {"http://example.com:8080/#top", true},
        {"https://example.com/a;$(reboot)`id`|cat", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"/usr/bin/xterm", false},
        {"example.com", false},
        {"http:/example.com", false},
        {"http://", false},
        {"https:///path", false},
        {"http://user@", false},
        {"https://example.com/\nsecond line", false},
        {"", false},
    };
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(OpenLinkInSystemBrowser(c.link), c.opened) << c.link;
        if (c.opened) {
            expected.push_back({path.Opener(), c.link});
        }
    }
    EXPECT_EQ(starter.Started(), expected);
}

TEST(SystemBrowser, ReportsAnOpenerThatIsMissingOrDoesNotStart)
{
    RecordingProcessStarter starter;
    const ScopedProcessStarter install(starter);
    {
        const FakeOpenerPath path(false);
        EXPECT_FALSE(OpenLinkInSystemBrowser("https://example.com"));
        EXPECT_TRUE(starter.Started().empty());
    }
    const FakeOpenerPath path(true);
    starter.SetStartSucceeds(false);
    EXPECT_FALSE(OpenLinkInSystemBrowser("https://example.com"));
    EXPECT_EQ(starter.Started().size(), 1u);
}

} // namespace
