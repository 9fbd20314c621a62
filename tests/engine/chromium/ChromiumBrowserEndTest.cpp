#include "tests/engine/chromium/ChromiumTestSupport.h"

#include "tests/engine/ProcessGroupStat.h"

#include <csignal>

namespace NexluminaBootStrapper::Engine {
namespace {

// Processes of the group that still run (zombies waiting to be reaped are not counted).
int RunningInGroup(pid_t group)
{
    int running = 0;
    for (const ProcessStat& process : ProcessesInGroup(group)) {
        running += process.state != 'Z' && process.state != 'X';
    }
    return running;
}

TEST_F(ChromiumTest, KilledBrowserGivesCrashNoticesAndLeavesNoProcess)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<p>alive</p>"));
    const pid_t browser = core_.BrowserProcessId();
    ASSERT_GT(browser, 0);
    ASSERT_EQ(kill(browser, SIGKILL), 0);

    ASSERT_TRUE(Pump([&] { return !listener_.crashes.empty(); }));
    EXPECT_EQ(listener_.crashes, std::vector<TerminationStatus>{TerminationStatus::Killed});
    EXPECT_TRUE(Pump([&] { return RunningInGroup(browser) == 0; }));
    // The dead view answers at once and changes nothing.
    EXPECT_TRUE(Evaluate(u"1").IsUndefined());
    view_->LoadURL(WebURL(u"about:blank"));
    core_.Update();
    EXPECT_EQ(listener_.crashes.size(), 1u);

    // The next view starts another browser.
    view_->Destroy();
    view_ = nullptr;
    ASSERT_NE(MakeView(200, 100), nullptr);
    EXPECT_NE(core_.BrowserProcessId(), browser);
    EXPECT_TRUE(Load("<p>again</p>"));
}

TEST_F(ChromiumTest, BrowserThatStopsAnsweringIsGivenUpWithoutHanging)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<p>alive</p>"));
    const pid_t browser = core_.BrowserProcessId();
    ASSERT_EQ(kill(-browser, SIGSTOP), 0);
    {
        RacingClock clock;
        const Os::ScopedTimeSource racing(clock);
        // A page's own call only fails; a browser-wide one that times out gives the browser up.
        EXPECT_TRUE(Evaluate(u"1").IsUndefined());
        EXPECT_EQ(core_.BrowserProcessId(), browser);
        EXPECT_EQ(core_.CreateWebView(100, 100), nullptr);
        EXPECT_EQ(core_.BrowserProcessId(), 0);
    }

    ASSERT_TRUE(Pump([&] { return !listener_.crashes.empty(); }));
    EXPECT_EQ(listener_.crashes.front(), TerminationStatus::Killed);
    EXPECT_TRUE(Pump([&] { return RunningInGroup(browser) == 0; }));
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
