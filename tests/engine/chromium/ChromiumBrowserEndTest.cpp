#include "tests/engine/chromium/ChromiumTestSupport.h"

#include "tests/engine/CapturedStderr.h"
#include "tests/engine/ProcessGroupStat.h"
#include "tests/engine/RemakingListener.h"
#include "tests/engine/chromium/ProtocolBrowser.h"

#include "engine/ChromiumWebView.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"
#include "tests/support/FrameWatch.h"
#include "tests/support/PeakResidentMemory.h"
#include "tests/support/PeerHold.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ThreadCpuClock.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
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
// goes with the view. The program's clock stands still while the call waits, so that the call's
// time-out does not race how soon the browser tells of the end.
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
        {
            const HeldClock held;
            // Asked before the end is known: the page never answers.
            EXPECT_TRUE(Evaluate(u"1").IsUndefined());
        }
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

// The stopped browser does not answer a call of the view's page: it is given up by that call's
// time-out, in one line, its view told that it ended, and the next view is made on a new browser.
// What it wrote before it stopped (answers to the view's earlier calls) is still in the pipe as the
// call waits, and is no answer meanwhile. The call is made once every thread of the browser has
// stopped, and the browser, shared by the tests, goes on however the test ends.
TEST_F(ChromiumTest, BrowserThatStopsAnsweringIsGivenUpWithoutHanging)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<p>alive</p>"));
    const pid_t browser = core_.BrowserProcessId();
    const struct Continued {
        pid_t group;
        ~Continued() { kill(-group, SIGCONT); }
    } continued{browser};
    ASSERT_EQ(kill(-browser, SIGSTOP), 0);
    ASSERT_TRUE(WaitUntil([&] { return GroupStopped(browser); }));
    const Os::DebugOutputCapture log;
    {
        RacingClock clock;
        const Os::ScopedTimeSource racing(clock);
        EXPECT_TRUE(Evaluate(u"1").IsUndefined());
        // Nothing else waits for the stopped browser: kept now, it would never be given up.
        ASSERT_EQ(core_.BrowserProcessId(), 0) << log.Text();
    }
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ChromiumWebCore: the browser is given up: it does not answer; the launcher ended it"),
              1)
        << log.Text();
    EXPECT_EQ(log.Text().find("no answer to"), std::string::npos) << log.Text();

    ASSERT_TRUE(Pump([&] { return !listener_.crashes.empty(); }));
    EXPECT_EQ(listener_.crashes.front(), TerminationStatus::Killed);
    EXPECT_TRUE(Pump([&] { return RunningInGroup(browser) == 0; }));
    EXPECT_EQ(RunningChildren(), std::vector<pid_t>{});
    view_->Destroy();
    view_ = nullptr;
    ASSERT_NE(MakeView(200, 100), nullptr);
    EXPECT_NE(core_.BrowserProcessId(), browser);
    EXPECT_TRUE(Load("<p>again</p>"));
}

// A browser that answers its first call and lives on but reads nothing more: a call that cannot
// be written within its time-out, or one that is written and never answered, gives it up as not
// answering, in one line that says the launcher ended it, once the program's clock has passed the
// time-out: the call itself returned without waiting. It is started again within one series of
// starts, each given up the same way, while the view is asked for as the views manager asks, and
// then no more. The clock moves only while no start is under way, so that no start races it.
TEST(ChromiumEnd, ABrowserThatStopsReadingIsToldAsNotAnsweringAndStartedAgainWithinOneSeries)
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
        const Testing::ProtocolBrowser unreading(folder.Path(), {{"Target.setDiscoverTargets", Json::object()}},
                                                 Testing::ProtocolBrowser::Then::Stop, "exec sleep 600\n");
        Os::ManualClock clock;
        const Os::ScopedTimeSource manual(clock);
        const Os::DebugOutputCapture log;
        WebConfig config;
        config.logLevel = LogLevel::None;
        config.browserPath = unreading.Path().string();
        // Far within the minute after which a start counts as one that worked.
        config.callTimeoutSeconds = 0.5;
        ChromiumWebCore core(config);
        core.Prepare();
        ASSERT_TRUE(Pump(core, [&] { return unreading.Answered() == 1; }));
        core.Update();
        c.call(core);
        core.Update();
        const pid_t first = core.BrowserProcessId();
        EXPECT_GT(first, 0) << log.Text();
        clock.Advance(config.callTimeoutSeconds + 1);
        core.Update();
        EXPECT_EQ(core.BrowserProcessId(), 0);
        const auto givenUp = [&log](const std::string& reason) {
            const auto lines = log.Lines();
            return std::count(lines.begin(), lines.end(),
                              "ChromiumWebCore: the browser is given up: " + reason + "; the launcher ended it");
        };
        EXPECT_EQ(givenUp(c.reason), 1) << log.Text();
        EXPECT_TRUE(core.StartsBrowser());

        // Each start answers its first call and then not the view's.
        const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
        std::set<pid_t> launched = {0, first};
        for (core.Update(); core.StartsBrowser() && std::chrono::steady_clock::now() < deadline; core.Update()) {
            EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
            launched.insert(core.BrowserProcessId());
            // Between two starts, or once the one under way has answered.
            if (core.BrowserProcessId() == 0 || unreading.Answered() == int(launched.size()) - 1) {
                clock.Advance(0.2);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(core.StartsBrowser());
        for (int frame = 0; frame < 10; ++frame) {
            core.Update();
            clock.Advance(1);
        }
        EXPECT_EQ(unreading.Starts(), BrowserRestarts::starts);
        const auto lines = log.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("given up") != std::string::npos; }),
                  BrowserRestarts::starts)
            << log.Text();
        EXPECT_EQ(log.Text().find("signal"), std::string::npos) << log.Text();
    }
}

// A browser program that answered its first call and then writes small messages without end: every
// frame returns with its share taken and the rest left in the pipe, memory stays bounded, the view
// asked for in each frame is not made and no frame waits for it (the program's clock stands still),
// and once the clock has passed the call's time-out the browser is given up as not answering. Started
// again and flooding, it does not hold the core's end either.
TEST(ChromiumEnd, ABrowserThatFloodsItsPipeHoldsNoFrameNorTheEndAndIsGivenUpAsNotAnswering)
{
    // Far above what a frame's share costs under the sanitizers on a loaded machine.
    constexpr double kMostFrameCpuSeconds = 1.0;
    constexpr std::size_t kMostGrowth = std::size_t(128) << 20;
    const Testing::TemporaryFolder folder("chromium-flooding");
    const Testing::ProtocolBrowser flooding(folder.Path(), {{"Target.setDiscoverTargets", Json::object()}},
                                            Testing::ProtocolBrowser::Then::Flood);
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    Testing::FrameWatch watch(clock);
    const Os::DebugOutputCapture log;
    WebConfig config;
    config.logLevel = LogLevel::None;
    config.browserPath = flooding.Path().string();
    ChromiumWebCore core(config);
    core.Prepare();
    ASSERT_TRUE(Pump(core, [&] { return flooding.Answered() == 1; }));
    Testing::ResetPeakResidentBytes();
    const std::size_t peakBefore = Testing::PeakResidentBytes();

    double mostFrame = 0;
    for (int frame = 0; frame < 30; ++frame) {
        EXPECT_TRUE(watch.Run([&] {
            const double before = Testing::CallingThreadCpuSeconds();
            core.Update();
            EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
            mostFrame = std::max(mostFrame, Testing::CallingThreadCpuSeconds() - before);
        })) << "frame " << frame << " waited for the browser";
    }
    EXPECT_LT(mostFrame, kMostFrameCpuSeconds);
    EXPECT_GT(core.BrowserProcessId(), 0);
    const std::size_t grown = Testing::PeakResidentBytes() - peakBefore;
    EXPECT_LT(grown, kMostGrowth) << grown / (1 << 20) << " MiB";

    clock.Advance(config.callTimeoutSeconds + 1);
    core.Update();
    EXPECT_EQ(core.BrowserProcessId(), 0);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("given up") != std::string::npos; }),
              1)
        << log.Text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ChromiumWebCore: the browser is given up: it does not answer; the launcher ended it"),
              1)
        << log.Text();

    core.Prepare();
    EXPECT_TRUE(Pump(core, [&] { return flooding.Answered() == 2; }));
}

// A browser that ends, at every start, once it has made the view: it is started again three times
// from the crash notices, each after a pause that doubles from 0.1 s and passes across frames on
// the program's clock, which moves only while no browser runs; then no crash notice starts it
// again, and only a view asked for afresh does. The browser waits for the test's word to end, once
// the view exists.
TEST(ChromiumEnd, ABrowserThatEndsAfterEachViewIsStartedAgainInOneSeriesWithItsPauses)
{
    const Testing::TemporaryFolder folder("chromium-ending-views");
    Testing::PeerHold hold;
    const Testing::ProtocolBrowser ending(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                          Testing::ProtocolBrowser::Then::Stop, hold.ShellStep() + "kill -SEGV $$\n");
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    WebConfig config;
    config.logLevel = LogLevel::None;
    config.browserPath = ending.Path().string();
    ChromiumWebCore core(config);
    RemakingListener remaking(core, 120, 80);
    constexpr double frame = 1.0 / 30;
    std::vector<double> starts;
    std::vector<double> ends;
    pid_t running = 0;
    const auto note = [&] {
        if (core.BrowserProcessId() != running) {
            running = core.BrowserProcessId();
            (running != 0 ? starts : ends).push_back(clock.NowSeconds());
        }
    };
    remaking.Remake();
    note();
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (remaking.view && hold.Held() > 0) {
            hold.ReleaseOne();
        }
        core.Update();
        note();
        // As the views manager does: asked again in later frames while the core starts its browser.
        if (!remaking.view && core.StartsBrowser()) {
            remaking.Remake();
            note();
        }
        if (!remaking.view && !core.StartsBrowser() && running == 0) {
            break;
        }
        if (running == 0) {
            clock.Advance(frame);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(ending.Starts(), BrowserRestarts::starts);
    EXPECT_EQ(remaking.made, BrowserRestarts::starts);
    ASSERT_EQ(starts.size(), std::size_t(BrowserRestarts::starts));
    ASSERT_EQ(ends.size(), starts.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const double pause = BrowserRestarts::firstPauseSeconds * double(1 << i);
        EXPECT_GE(starts[i + 1] - ends[i], pause - 1e-9) << i;
        EXPECT_LT(starts[i + 1] - ends[i], pause + 2 * frame) << i;
    }
    EXPECT_EQ(remaking.view, nullptr);
    for (int more = 0; more < 10; ++more) {
        clock.Advance(frame);
        core.Update();
    }
    EXPECT_EQ(ending.Starts(), BrowserRestarts::starts);

    // A view asked for afresh begins a new series.
    remaking.Remake();
    EXPECT_TRUE(core.StartsBrowser());
    EXPECT_TRUE(Pump(core, [&] { return ending.Starts() == BrowserRestarts::starts + 1; }));
}

// A browser that makes its view, tells of its page's document, and then answers nothing more. No
// frame waits for it: the view's set-up, configuration and first page, the scripts and function
// calls sent to its page, and the making of another view are waited for across frames on the
// program's clock, which stands still meanwhile, so that a frame that waited would not return. Once
// they are past their time-out the browser is ended, in one line, the view is told that it ended,
// and the views made again start the real browser, where the page loads, calls native code and
// gets the calls of its functions.
TEST(ChromiumEnd, ABrowserThatStopsAnsweringAfterItsViewHoldsNoFrameAndIsEndedOnceAndStartedAgain)
{
    const Testing::TemporaryFolder folder("chromium-silent");
    const Testing::ProtocolBrowser silent(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                          Testing::ProtocolBrowser::Then::Silent, "", true,
                                          Testing::ProtocolBrowser::ViewDocument("http://127.0.0.1:1"));
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    Testing::FrameWatch watch(clock);
    const Os::DebugOutputCapture log;
    WebConfig config;
    config.logLevel = LogLevel::None;
    config.browserPath = silent.Path().string();
    ChromiumWebCore core(config);
    RecordingListener listener;
    WebView* view = CreateWebViewWhenMade(core, 120, 80);
    ASSERT_NE(view, nullptr) << log.Text();
    const pid_t browser = core.BrowserProcessId();
    listener.Attach(view);
    view->CreateGlobalJavascriptObject(u"nativeInterface").ToObject().SetCustomMethod(u"trace");
    view->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl("<script>nativeInterface.trace('made')</script>"))));
    view->SetZoom(150);
    ASSERT_TRUE(Pump(core, [&] { return view->TopLevelDocument().documentId != 0; })) << log.Text();
    const int64_t document = view->TopLevelDocument().documentId;
    JSArray arguments;
    arguments.Push(WebString(u"status"));
    for (int frame = 0; frame < 30; ++frame) {
        EXPECT_TRUE(watch.Run([&] {
            core.Update();
            view->CallJavascriptFunction(u"", u"show", arguments, document);
            view->ExecuteJavascript(u"show('status')", document);
            EXPECT_EQ(core.CreateWebView(120, 80), nullptr);
        })) << "frame " << frame << " waited for the browser";
    }
    EXPECT_EQ(core.BrowserProcessId(), browser);
    EXPECT_TRUE(core.StartsBrowser());
    EXPECT_TRUE(listener.crashes.empty());

    clock.Advance(config.callTimeoutSeconds + 1);
    core.Update();
    EXPECT_EQ(core.BrowserProcessId(), 0);
    core.Update();
    EXPECT_EQ(listener.crashes, std::vector<TerminationStatus>{TerminationStatus::Killed});
    const auto givenUp = [&log] {
        const auto lines = log.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("given up") != std::string::npos; });
    };
    const auto lines = log.Lines();
    EXPECT_EQ(givenUp(), 1) << log.Text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ChromiumWebCore: the browser is given up: it does not answer; the launcher ended it"),
              1)
        << log.Text();

    view->Destroy();
    clock.Advance(BrowserRestarts::firstPauseSeconds);
    WebView* other = CreateWebViewWhenMade(core, 120, 80);
    ASSERT_NE(other, nullptr) << log.Text();
    RecordingListener again;
    WebView* remade = CreateWebViewWhenMade(core, 120, 80);
    ASSERT_NE(remade, nullptr) << log.Text();
    again.Attach(remade);
    remade->CreateGlobalJavascriptObject(u"nativeInterface").ToObject().SetCustomMethod(u"trace");
    remade->LoadURL(WebURL(WebStringFromUtf8(
        HtmlDataUrl("<script>function show(text) { nativeInterface.trace(text); } show('made');</script>"))));
    const auto traced = [&again](const std::string& text) {
        return std::any_of(again.calls.begin(), again.calls.end(), [&text](const RecordingListener::MethodCall& call) {
            return call.arguments.Size() == 1 && ToUtf8(call.arguments[0].ToString()) == text;
        });
    };
    ASSERT_TRUE(Pump(core, [&] { return traced("made"); })) << log.Text();
    remade->CallJavascriptFunction(u"", u"show", arguments, remade->TopLevelDocument().documentId);
    EXPECT_TRUE(Pump(core, [&] { return traced("status"); })) << log.Text();
    EXPECT_EQ(silent.Starts(), 2);
    EXPECT_EQ(givenUp(), 1) << log.Text();
    remade->Destroy();
    other->Destroy();
    core.Update();
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
