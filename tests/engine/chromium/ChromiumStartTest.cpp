#include "tests/engine/chromium/ChromiumTestSupport.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"
#include "tests/support/EndingBrowser.h"
#include "tests/engine/ProcessGroupStat.h"
#include "tests/support/HangLimit.h"
#include "tests/support/SyscallLatch.h"
#include "tests/support/TemporaryFolder.h"

#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Engine {
namespace {

// A core of its own, whose browser is started by Prepare before any view exists; views made one
// after the other without waiting for their pages then each get the page bridge before their first
// document, and both documents call native code.
TEST(ChromiumStart, APreparedBrowserServesTheFirstViewsWhichEachGetTheirBridgeBeforeTheirFirstPage)
{
    WebConfig config;
    config.logLevel = LogLevel::None;
    ChromiumWebCore core(config);
    EXPECT_EQ(core.BrowserProcessId(), 0);
    core.Prepare();
    const pid_t browser = core.BrowserProcessId();
    EXPECT_GT(browser, 0) << "the browser runs before the first view";

    RecordingListener listeners[2];
    WebView* views[2] = {CreateWebViewWhenMade(core, 120, 80), CreateWebViewWhenMade(core, 120, 80)};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(views[i], nullptr);
        listeners[i].Attach(views[i]);
        views[i]->CreateGlobalJavascriptObject(u"nativeInterface").ToObject().SetCustomMethod(u"trace");
    }
    EXPECT_EQ(core.BrowserProcessId(), browser) << "no second browser";
    for (int i = 0; i < 2; ++i) {
        const std::string script = "<script>nativeInterface.trace('view " + std::to_string(i) + "')</script>";
        views[i]->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl(script))));
    }

    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while ((listeners[0].calls.empty() || listeners[1].calls.empty()) && std::chrono::steady_clock::now() < deadline) {
        core.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(listeners[i].calls.size(), 1u) << "view " << i;
        EXPECT_EQ(ToUtf8(listeners[i].calls[0].arguments[0].ToString()), "view " + std::to_string(i));
    }
    // Each view has its own target, and no other page is open.
    const auto targets = core.Call("Target.getTargets", Json::object(), "");
    ASSERT_TRUE(targets.has_value());
    int pages = 0;
    for (const Json& target : Field(*targets, "targetInfos")) {
        pages += StringField(target, "type") == "page" ? 1 : 0;
    }
    EXPECT_EQ(pages, 2);
    for (WebView* view : views) {
        view->Destroy();
    }
    core.Update();
}

int CountLines(const Os::DebugOutputCapture& log, const std::string& line)
{
    const auto lines = log.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A browser that ends with a segmentation fault as it starts, at once or after its first answer:
// the view asked for meanwhile is made on the browser started again, and its page calls native code.
TEST(ChromiumStart, ABrowserThatEndsAsItStartsIsStartedAgainAndTheViewMadeOnIt)
{
    using When = Testing::EndingBrowser::When;
    for (const When when : {When::AtOnce, When::AfterTheFirstAnswer}) {
        SCOPED_TRACE(when == When::AtOnce ? "at once" : "after the first answer");
        const Testing::TemporaryFolder folder("chromium-ending");
        const Testing::EndingBrowser ending(folder.Path(), when);
        const Os::DebugOutputCapture log;
        WebConfig config;
        config.logLevel = LogLevel::None;
        config.browserPath = ending.Path().string();
        ChromiumWebCore core(config);
        RecordingListener listener;
        WebView* view = CreateWebViewWhenMade(core, 120, 80);
        ASSERT_NE(view, nullptr) << log.Text();
        EXPECT_EQ(ending.Starts(), 2);
        EXPECT_EQ(CountLines(log, "ChromiumWebCore: the browser ended before the view was made; it is started again"), 1)
            << log.Text();
        ASSERT_TRUE(RunTracingPage(core, *view, listener, "made")) << log.Text();
        EXPECT_TRUE(listener.crashes.empty());
        view->Destroy();
        core.Update();
    }
}

// Every start ends, while three views are asked for in every frame for as long as the core starts
// the browser again, as the manager asks: one series of four starts serves them all, its pauses
// (0.1, 0.2 and 0.4 s) pass across frames of 1/30 s on the program's clock and are never slept,
// and a line says why no view was made. The clock moves only while no browser runs, so that how
// long a browser takes to end changes nothing. A view asked for afterwards starts the browser again.
TEST(ChromiumStart, ABrowserThatEndsAtEveryStartIsTriedAFewTimesAcrossFramesThenNoViewIsMade)
{
    const Testing::TemporaryFolder folder("chromium-ending");
    const Testing::EndingBrowser ending(folder.Path(), Testing::EndingBrowser::When::AtOnce, true);
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    const Os::DebugOutputCapture log;
    WebConfig config;
    config.logLevel = LogLevel::None;
    config.browserPath = ending.Path().string();
    ChromiumWebCore core(config);
    constexpr double frame = 1.0 / 30;
    double framesTime = 0;
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
    do {
        for (int view = 0; view < 3 && core.StartsBrowser(); ++view) {
            EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
        }
        core.Update();
        if (core.BrowserProcessId() == 0) {
            clock.Advance(frame);
            framesTime += frame;
        } else {
            // The browser ends in its own time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } while (core.StartsBrowser() && std::chrono::steady_clock::now() < deadline);
    EXPECT_FALSE(core.StartsBrowser());
    EXPECT_EQ(ending.Starts(), 4);
    EXPECT_EQ(clock.NowSeconds(), framesTime) << "the calling thread slept";
    EXPECT_GE(framesTime, 0.7);
    EXPECT_EQ(CountLines(log, "ChromiumWebCore: no view was made: the browser ended before it was made, 4 times"), 1)
        << log.Text();
    // How each ended, which the browser's own output would tell only where it is passed on. Its end
    // is seen as its pipe closes, or as the engine's call to it cannot be written.
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("ChromiumWebCore: the browser is given up: ") &&
                                       line.ends_with("; it ended by signal 11");
                            }),
              4)
        << log.Text();
    EXPECT_LT(log.Lines().size(), 20u) << log.Text();
    EXPECT_EQ(core.BrowserProcessId(), 0);

    EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
    EXPECT_TRUE(core.StartsBrowser());
    EXPECT_TRUE(Pump(core, [&] { return ending.Starts() == 5; }));
}

// Every start ends before the engine's first call is written: the engine is held at that write until
// the browser has gone, so that the write finds its pipe closed. The series of four starts ends
// there too: nothing is awaited of a browser given up before its first call was written, and no
// second series begins.
TEST(ChromiumStart, ABrowserThatEndsBeforeItsFirstCallIsWrittenIsStartedInOneSeries)
{
    const Testing::TemporaryFolder folder("chromium-ending-first");
    const Testing::EndingBrowser ending(folder.Path(), Testing::EndingBrowser::When::AtOnce, true);
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    // The engine takes what signal its write raises from sigpending, just before it writes.
    Testing::SyscallLatch latch({__NR_rt_sigpending});
    std::atomic<bool> armed = false;
    std::atomic<bool> done = false;
    int starts = 0;
    bool startsAgain = true;
    std::thread frames([&] {
        if (!latch.Arm()) {
            done = true;
            return;
        }
        armed = true;
        WebConfig config;
        config.logLevel = LogLevel::None;
        config.browserPath = ending.Path().string();
        ChromiumWebCore core(config);
        EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
        for (int frame = 0; frame < 300 && core.StartsBrowser(); ++frame) {
            EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
            core.Update();
            clock.Advance(1.0 / 30);
        }
        starts = ending.Starts();
        startsAgain = core.StartsBrowser();
        latch.Open();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (latch.HeldCall() && RunningChildren().empty()) {
            latch.Release();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    latch.Open();
    frames.join();
    if (!armed) {
        GTEST_SKIP() << "no system call latch here";
    }
    EXPECT_EQ(starts, BrowserRestarts::starts);
    EXPECT_FALSE(startsAgain);
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
