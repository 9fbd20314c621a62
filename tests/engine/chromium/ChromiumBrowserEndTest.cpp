#include "tests/engine/chromium/ChromiumTestSupport.h"

#include "tests/engine/CapturedStderr.h"
#include "tests/engine/ProcessGroupStat.h"

#include "engine/ChromiumWebView.h"
#include "platform/DebugOutputCapture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UnreadingBrowser.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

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

// A browser whose diagnostics reach standard error, as the launcher's do: it looks for no bus and no
// video driver that could be missing, and its end, asked for by the core, is an orderly one.
TEST(ChromiumEnd, ABrowserStartedAndEndedByItsCoreWritesNoErrorAndLeavesNoProcess)
{
    const std::vector<pid_t> before = RunningChildren();
    CapturedStderr captured;
    {
        WebConfig config;
        config.logLevel = LogLevel::Verbose;
        ChromiumWebCore core(config);
        RecordingListener listener;
        WebView* view = CreateWebViewWhenMade(core, 120, 80);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(RunTracingPage(core, *view, listener, "drawn"));
        view->Destroy();
        core.Update();
    }
    const std::string text = captured.Text();
    for (const char* word : {"ERROR", "dbus", "vaapi", "devtools_pipe"}) {
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in:\n" << text;
    }
    EXPECT_EQ(RunningChildren(), before);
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
    EXPECT_EQ(RunningChildren(), std::vector<pid_t>{}) << "whatever served the browser went with it";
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

// However the page's renderer ends, the view gets one crash notice, a call that waits for the page
// gives up as soon as the end is read rather than at its time-out, and the crashed page's target
// goes with the view.
TEST_F(ChromiumTest, APageWhoseRendererEndsGivesOneCrashNoticeAndNoCallWaitsForIt)
{
    const auto signal = [](int number) {
        return [number](ChromiumWebCore& core, const ChromiumWebView&) {
            for (const pid_t renderer : RendererProcesses(core.BrowserProcessId())) {
                kill(renderer, number);
            }
        };
    };
    struct Case {
        const char* name;
        std::function<void(ChromiumWebCore&, const ChromiumWebView&)> end;
    };
    const Case cases[] = {
        {"Page.crash",
         [](ChromiumWebCore& core, const ChromiumWebView& view) {
             core.Send("Page.crash", Json::object(), view.SessionId());
         }},
        {"SIGKILL", signal(SIGKILL)},
        {"SIGSEGV", signal(SIGSEGV)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener_.crashes.clear();
        ASSERT_NE(MakeView(200, 100), nullptr);
        ASSERT_TRUE(Load("<p>alive</p>"));
        const auto& view = static_cast<const ChromiumWebView&>(*view_);
        const std::string target = view.TargetId();
        const Os::DebugOutputCapture log;
        c.end(core_, view);
        // Asked before the end is known: the page never answers.
        EXPECT_TRUE(Evaluate(u"1").IsUndefined());
        const auto lines = log.Lines();
        EXPECT_TRUE(std::count(lines.begin(), lines.end(),
                               "ChromiumWebCore: no answer to Runtime.evaluate: its page has ended") == 1)
            << log.Text();
        EXPECT_TRUE(view.HasEnded());
        ASSERT_TRUE(Pump([&] { return !listener_.crashes.empty(); }));
        core_.Update();
        EXPECT_EQ(listener_.crashes, std::vector<TerminationStatus>{TerminationStatus::Crashed});

        view_->Destroy();
        view_ = nullptr;
        EXPECT_TRUE(Pump([&] {
            const auto targets = core_.Call("Target.getTargets", Json::object(), "");
            return targets && DumpJson(*targets).find(target) == std::string::npos;
        }));
    }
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
    EXPECT_EQ(RunningChildren(), std::vector<pid_t>{});
}

// A browser that answered its first call and lives on but reads nothing more: a call that cannot
// be written within its time-out, or one that is written and never answered, gives it up as not
// answering, in one line that says the launcher ended it, and it is not started again.
TEST(ChromiumEnd, ABrowserThatStopsReadingIsToldAsNotAnsweringAndNotStartedAgain)
{
    struct Case {
        const char* name;
        const char* reason;
        std::function<void(ChromiumWebCore&)> call;
    };
    const Case cases[] = {
        {"a write past its time-out", "it does not read what it is sent",
         [](ChromiumWebCore& core) {
             // More than the pipe holds.
             core.Send("Runtime.evaluate", {{"expression", std::string(std::size_t(4) << 20, ' ')}}, "");
         }},
        {"a call without an answer", "it does not answer",
         [](ChromiumWebCore& core) { EXPECT_EQ(core.CreateWebView(120, 80), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::TemporaryFolder folder("chromium-unreading");
        const Testing::UnreadingBrowser unreading(folder.Path());
        const Os::DebugOutputCapture log;
        WebConfig config;
        config.logLevel = LogLevel::None;
        config.browserPath = unreading.Path().string();
        config.callTimeoutSeconds = 0.5;
        ChromiumWebCore core(config);
        core.Prepare();
        ASSERT_TRUE(Pump(core, [&] { return unreading.Answered(); }));
        core.Update();
        c.call(core);
        EXPECT_EQ(core.BrowserProcessId(), 0);
        EXPECT_FALSE(core.StartsBrowser());
        for (int frame = 0; frame < 10; ++frame) {
            core.Update();
        }
        EXPECT_EQ(unreading.Starts(), 1);
        const auto lines = log.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("given up") != std::string::npos; }),
                  1)
            << log.Text();
        EXPECT_TRUE(std::count(lines.begin(), lines.end(),
                               "ChromiumWebCore: the browser is given up: " + std::string(c.reason) +
                                   "; the launcher ended it") == 1)
            << log.Text();
        EXPECT_EQ(log.Text().find("signal"), std::string::npos) << log.Text();
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
