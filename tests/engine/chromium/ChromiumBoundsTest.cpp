#include "tests/engine/chromium/ChromiumTestSupport.h"

#include "engine/BrowserBounds.h"
#include "engine/ChromiumWebView.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"
#include "tests/engine/RecordingListener.h"
#include "tests/engine/chromium/ProtocolBrowser.h"
#include "tests/support/PeerHold.h"
#include "tests/support/TemporaryFolder.h"
#include "engine/Base64.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {
namespace {

std::size_t CountLines(const Os::DebugOutputCapture& log, const std::string& start)
{
    const auto lines = log.Lines();
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&start](const std::string& line) { return line.starts_with(start); }));
}

// The text that the page's script builds, as the launcher takes it.
std::u16string Repeated(std::u16string_view unit, std::size_t times)
{
    std::u16string text;
    text.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// Each bound on what a page sends on the binding, from both sides: the web interface's longest
// argument text, made of the characters that cost most on the way, arrives whole; a payload or a
// message past its bound is refused in one line, and the page's next call arrives.
TEST_F(ChromiumTest, TheLongestCallOfAnyCharactersArrivesWholeAndOnePastTheBindingsBoundsIsRefused)
{
    constexpr std::size_t longest = BrowserBounds::callArgumentUnits.legitimate;
    constexpr std::size_t payloadBound = BrowserBounds::bindingPayloadBytes.most;
    constexpr std::size_t messageBound = BrowserBounds::bindingMessageBytes.most;
    struct Case {
        const char* name;
        // The script's text, and how many times it is repeated.
        const char16_t* unit;
        const char* script;
        std::size_t times;
        // The line that refuses it; empty for one that arrives.
        std::string refusal;
    };
    const Case cases[] = {
        {"quotes", u"\"", "'\"'", longest, ""},
        {"backslashes", u"\\", "'\\\\'", longest, ""},
        {"control characters", u"\u0001", "'\\u0001'", longest, ""},
        {"emoji", u"\U0001F600", "'\\u{1F600}'", longest / 2, ""},
        {"past the payload bound", u"x", "'x'", payloadBound,
         "ChromiumWebView: a message on the binding from null was skipped: it is larger than " +
             std::to_string(payloadBound >> 10) + " KiB"},
        {"past the message bound", u"\u0001", "'\\u0001'", messageBound / 9 + 1,
         "ChromiumWebCore: a Runtime.bindingCalled message was skipped: it is larger than " +
             std::to_string(messageBound >> 10) + " KiB"},
    };
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<body></body>"));
    const uint64_t generation = core_.Generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Os::DebugOutputCapture log;
        listener_.calls.clear();
        const std::string script = "nativeInterface.SendFunctionCallToNativeJSON('" + std::string(c.name) + "', " +
                                   c.script + ".repeat(" + std::to_string(c.times) + "));"
                                   "nativeInterface.trace('after');";
        view_->ExecuteJavascript(WebStringFromUtf8(script), view_->TopLevelDocument().documentId);
        ASSERT_TRUE(PumpUntilTrace("after")) << log.Text();
        const auto call = std::find_if(listener_.calls.begin(), listener_.calls.end(), [&c](const auto& made) {
            return made.method == "SendFunctionCallToNativeJSON";
        });
        if (c.refusal.empty()) {
            ASSERT_NE(call, listener_.calls.end());
            ASSERT_EQ(call->arguments.Size(), 2u);
            EXPECT_EQ(ToUtf8(call->arguments[0].ToString()), c.name);
            const WebString argument = call->arguments[1].ToString();
            EXPECT_EQ(argument.Length(), std::char_traits<char16_t>::length(c.unit) * c.times);
            EXPECT_TRUE(argument.View() == Repeated(c.unit, c.times));
            EXPECT_EQ(log.Text().find("skipped"), std::string::npos) << log.Text();
        } else {
            EXPECT_EQ(call, listener_.calls.end());
            EXPECT_EQ(CountLines(log, c.refusal), 1u) << log.Text();
        }
    }
    EXPECT_EQ(core_.Generation(), generation);
    EXPECT_TRUE(listener_.crashes.empty());
}

// The largest document the launcher loads: it goes to the browser in one message of 80 MB, which
// the browser takes over many frames. The browser is kept and the page is whole.
TEST_F(ChromiumTest, TheLargestDocumentLoadsWholeAndTheBrowserIsKept)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const uint64_t generation = core_.Generation();
    const Os::DebugOutputCapture log;
    constexpr std::size_t kDocumentBytes = 60'000'000;
    const std::string head = "<script>addEventListener('load', () => nativeInterface.trace("
                             "'length ' + document.getElementById('e').textContent.length));</script><div hidden id=e>";
    const std::string tail = "</div>";
    const std::size_t fill = kDocumentBytes - head.size() - tail.size();
    const std::string url = "data:text/html;charset=utf-8;base64," + Base64Encode(head + std::string(fill, 'x') + tail);
    view_->LoadURL(WebURL(WebStringFromUtf8(url)));
    EXPECT_TRUE(PumpUntilTrace("length " + std::to_string(fill), 4 * Testing::hangLimit.count())) << log.Text();
    EXPECT_EQ(core_.Generation(), generation);
    EXPECT_TRUE(listener_.crashes.empty());
    EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();
}

// Pages that write to their console without end, a few thousand lines each time they run (2,000 or
// 600): each one's view is stopped once it passes its share, in one line and as a failed load,
// while the program's clock stands still; the browser and the other view go on, and the stopped
// view shows the next page it is given. The core is the test's own, as its clock. The test goes on
// once the stopped page has been left: until then it floods, and a call that waits reads only so
// much of that before it gives up its answer.
TEST(ChromiumPageShare, APageThatFloodsItsConsoleHasItsViewStoppedAndTheBrowserAndTheOtherViewGoOn)
{
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    WebConfig config;
    config.logLevel = LogLevel::None;
    ChromiumWebCore core(config);
    WebView* view = CreateWebViewWhenMade(core, 200, 100);
    ASSERT_NE(view, nullptr);
    WebView* other = CreateWebViewWhenMade(core, 200, 100);
    ASSERT_NE(other, nullptr);
    RecordingListener flooding;
    RecordingListener calm;
    flooding.Attach(view);
    calm.Attach(other);
    view->CreateGlobalJavascriptObject(u"nativeInterface").ToObject().SetCustomMethod(u"trace");
    other->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl("<p>calm</p>"))));
    ASSERT_TRUE(Pump(core, [&] { return other->TopLevelDocument().documentId != 0; }));
    const uint64_t generation = core.Generation();
    for (const int lines : {2000, 600}) {
        SCOPED_TRACE(lines);
        const Os::DebugOutputCapture log;
        const std::string url = HtmlDataUrl("<script>setInterval(() => { for (let i = 0; i < " + std::to_string(lines) +
                                            "; ++i) console.log('flood ' + i); }, 0);</script>");
        view->LoadURL(WebURL(WebStringFromUtf8(url)));
        ASSERT_TRUE(Pump(core, [&] { return flooding.Saw("Fail main " + url + " -2"); })) << log.Text();
        ASSERT_TRUE(Pump(core, [&] { return !static_cast<const ChromiumWebView*>(view)->IsPageStopped(); }))
            << log.Text();
        EXPECT_EQ(other->ExecuteJavascriptWithResult(u"6 * 7", other->TopLevelDocument().documentId).ToInteger(), 42);
        EXPECT_EQ(CountLines(log, "ChromiumWebView: the page of null was stopped: it sent more than 10000 messages "
                                  "in a second"),
                  1u)
            << log.Text();

        const std::string after = "after " + std::to_string(lines);
        view->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl("<script>nativeInterface.trace('" + after + "')</script>"))));
        EXPECT_TRUE(Pump(core, [&] {
            return std::any_of(flooding.calls.begin(), flooding.calls.end(),
                               [&after](const auto& call) { return ToUtf8(call.arguments[0].ToString()) == after; });
        })) << log.Text();
        EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();
        EXPECT_EQ(core.Generation(), generation);
        EXPECT_TRUE(flooding.crashes.empty());
        EXPECT_TRUE(calm.crashes.empty());
    }
    view->Destroy();
    other->Destroy();
    core.Update();
}

// The core of a stand-in browser, on a clock that only the test moves.
struct StandInCore {
    explicit StandInCore(const Testing::ProtocolBrowser& browser, double callTimeoutSeconds = 30)
        : browser(browser), core(Config(browser, callTimeoutSeconds))
    {
    }
    // Starts the browser and reads its answer to the first call.
    bool Start()
    {
        core.Prepare();
        const bool answered = Pump(core, [this] { return browser.Answered() == 1; });
        core.Update();
        return answered;
    }
    static WebConfig Config(const Testing::ProtocolBrowser& browser, double callTimeoutSeconds)
    {
        WebConfig config;
        config.logLevel = LogLevel::None;
        config.browserPath = browser.Path().string();
        config.callTimeoutSeconds = callTimeoutSeconds;
        return config;
    }
    const Testing::ProtocolBrowser& browser;
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual{clock};
    ChromiumWebCore core;
};

std::size_t CountNotices(const RecordingListener& listener, const std::string& start, const std::string& end = "")
{
    return std::size_t(std::count_if(listener.notices.begin(), listener.notices.end(), [&](const std::string& notice) {
        return notice.starts_with(start) && notice.ends_with(end);
    }));
}

// A page's share, from both sides: as many messages or bytes in a second as the bound lets through
// are all handled; one more message, or one whose bytes pass it, stops the view's page, told in one
// line and as a failed load, and what follows of it is dropped. The stand-in writes the console
// messages of the view's page as the browser writes them once the page is asked to flood, while the
// program's clock stands still.
TEST(ChromiumPageShare, AsManyMessagesAndBytesInASecondAsTheBoundLetsThroughAreHandledAndOneMoreStopsThePage)
{
    constexpr std::size_t messages = BrowserBounds::pageMessagesASecond.most;
    constexpr std::size_t bytes = BrowserBounds::pageBytesASecond.most;
    constexpr std::size_t large = 64 << 10;
    struct Case {
        std::size_t count;
        std::size_t bytesEach;
        // The line that stops the page; empty when it is not stopped.
        std::string stop;
    };
    // Besides the flood, the page's one message that told of its document.
    const Case cases[] = {
        {messages - 1, 200, ""},
        {messages, 200, "ChromiumWebView: the page of null was stopped: it sent more than 10000 messages in a second"},
        {bytes / large - 1, large, ""},
        {bytes / large, large, "ChromiumWebView: the page of null was stopped: it sent more than 64 MiB in a second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.bytesEach));
        const Testing::TemporaryFolder folder("chromium-page-share");
        const Testing::ProtocolBrowser browser(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                               Testing::ProtocolBrowser::Then::PageFlood,
                                               std::to_string(c.count) + " " + std::to_string(c.bytesEach), false,
                                               Testing::ProtocolBrowser::ViewDocument("http://127.0.0.1:1"));
        StandInCore standIn(browser);
        ChromiumWebCore& core = standIn.core;
        const Os::DebugOutputCapture log;
        WebView* view = CreateWebViewWhenMade(core, 120, 80);
        ASSERT_NE(view, nullptr) << log.Text();
        RecordingListener listener;
        listener.Attach(view);
        core.Send("Runtime.evaluate", {{"expression", "flood()"}}, "S1");
        const pid_t pid = core.BrowserProcessId();
        const auto handled = [&] { return CountNotices(listener, "Console "); };
        if (c.stop.empty()) {
            EXPECT_TRUE(Pump(core, [&] { return handled() == c.count; })) << handled() << log.Text();
            EXPECT_EQ(log.Text().find("stopped"), std::string::npos) << log.Text();
            EXPECT_EQ(CountNotices(listener, "Fail "), 0u);
        } else {
            EXPECT_TRUE(Pump(core, [&] { return CountLines(log, c.stop) == 1; })) << log.Text();
            core.Update();
            EXPECT_EQ(CountNotices(listener, "Fail main", " -2"), 1u);
            EXPECT_LT(handled(), c.count);
        }
        EXPECT_EQ(core.BrowserProcessId(), pid);
        EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();
        view->Destroy();
        core.Update();
    }
}

// Whether the browser reads is judged by what it takes over time: one that takes 64 KiB at a time,
// each when the test lets it, is kept for as long as it takes some within each time-out, however
// much waits for it; once it takes nothing for a time-out it is given up as one that does not read.
TEST(ChromiumBrowserPace, ABrowserThatReadsSlowlyIsKeptAndOneThatStopsReadingIsGivenUp)
{
    constexpr double kTimeout = 10;
    const Testing::TemporaryFolder folder("chromium-trickle");
    Testing::PeerHold hold;
    const Testing::ProtocolBrowser browser(folder.Path(), {{"Target.setDiscoverTargets", Json::object()}},
                                           Testing::ProtocolBrowser::Then::Trickle, hold.ShellStep());
    StandInCore standIn(browser, kTimeout);
    ChromiumWebCore& core = standIn.core;
    const Os::DebugOutputCapture log;
    ASSERT_TRUE(standIn.Start());
    core.Send("Runtime.evaluate", {{"expression", std::string(std::size_t(8) << 20, ' ')}}, "");
    for (int step = 0; step < 5; ++step) {
        ASSERT_TRUE(hold.WaitUntilHeld());
        standIn.clock.Advance(0.9 * kTimeout);
        core.Update();
        ASSERT_GT(core.BrowserProcessId(), 0) << "step " << step << ": " << log.Text();
        ASSERT_TRUE(hold.ReleaseOne());
        ASSERT_TRUE(hold.WaitUntilHeld());
        core.Update();
    }
    EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();

    standIn.clock.Advance(kTimeout);
    core.Update();
    EXPECT_EQ(core.BrowserProcessId(), 0);
    EXPECT_EQ(CountLines(log, "ChromiumWebCore: the browser is given up: it does not read what it is sent"), 1u)
        << log.Text();
    EXPECT_EQ(CountLines(log, "ChromiumWebCore: the browser is given up"), 1u) << log.Text();
}

// What the launcher holds for a browser that reads nothing, from both sides: as much as it sends at
// most (two of the largest documents on their way) is held while the clock stands still; past its
// bound the browser is given up at once, in one line.
TEST(ChromiumBrowserPace, ABrowserIsHeldAsMuchAsTheLauncherSendsAndGivenUpPastIt)
{
    constexpr std::size_t kMessageBytes = std::size_t(4) << 20;
    struct Case {
        std::size_t bytes;
        bool givenUp;
    };
    const Case cases[] = {{BrowserBounds::heldBytes.legitimate, false}, {BrowserBounds::heldBytes.most + kMessageBytes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Testing::TemporaryFolder folder("chromium-held");
        Testing::PeerHold hold;
        const Testing::ProtocolBrowser browser(folder.Path(), {{"Target.setDiscoverTargets", Json::object()}},
                                               Testing::ProtocolBrowser::Then::Trickle, hold.ShellStep());
        StandInCore standIn(browser);
        ChromiumWebCore& core = standIn.core;
        const Os::DebugOutputCapture log;
        ASSERT_TRUE(standIn.Start());
        const std::string expression(kMessageBytes - 100, ' ');
        for (std::size_t sent = 0; sent + kMessageBytes <= c.bytes && core.BrowserProcessId() > 0; sent += kMessageBytes) {
            core.Send("Runtime.evaluate", {{"expression", expression}}, "");
        }
        core.Update();
        EXPECT_EQ(core.BrowserProcessId() == 0, c.givenUp);
        EXPECT_EQ(CountLines(log, "ChromiumWebCore: the browser is given up: it reads too little: the launcher would "
                                  "hold more than 256 MiB for it"),
                  c.givenUp ? 1u : 0u)
            << log.Text();
        EXPECT_EQ(CountLines(log, "ChromiumWebCore: the browser is given up"), c.givenUp ? 1u : 0u) << log.Text();
        hold.Open();
    }
}

// Whether the browser answers is judged by an answer to any call: one that answers its own calls
// and not a view's is kept, and the view's call, once past its time-out, goes without an answer in
// one line.
TEST(ChromiumBrowserPace, ABrowserThatAnswersItselfButNotAPageIsKeptAndThePagesCallGoesUnanswered)
{
    constexpr double kTimeout = 10;
    const Testing::TemporaryFolder folder("chromium-itself");
    const Testing::ProtocolBrowser browser(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                           Testing::ProtocolBrowser::Then::AnswerItself, "", false,
                                           Testing::ProtocolBrowser::ViewDocument("http://127.0.0.1:1"));
    StandInCore standIn(browser, kTimeout);
    ChromiumWebCore& core = standIn.core;
    const Os::DebugOutputCapture log;
    WebView* view = CreateWebViewWhenMade(core, 120, 80);
    ASSERT_NE(view, nullptr) << log.Text();
    ASSERT_TRUE(Pump(core, [&] { return browser.Answered() == 1 && view->TopLevelDocument().documentId != 0; }));
    const pid_t pid = core.BrowserProcessId();
    view->ExecuteJavascript(u"1", view->TopLevelDocument().documentId);
    core.Update();
    // Half-way through the wait the browser is asked for an answer of its own.
    standIn.clock.Advance(0.6 * kTimeout);
    core.Update();
    ASSERT_TRUE(Pump(core, [&] { return browser.Answered() == 2; })) << log.Text();
    core.Update();
    EXPECT_EQ(log.Text().find("no answer"), std::string::npos) << log.Text();
    // The view's call is past its time-out, and the browser, which has answered nothing for half of
    // one while the call waited, is asked again; the test lets it answer before the clock moves on.
    standIn.clock.Advance(0.6 * kTimeout);
    core.Update();
    EXPECT_EQ(core.BrowserProcessId(), pid) << log.Text();
    ASSERT_TRUE(Pump(core, [&] { return browser.Answered() == 3; })) << log.Text();
    core.Update();
    // Then none waits, however long.
    standIn.clock.Advance(3 * kTimeout);
    core.Update();
    EXPECT_EQ(core.BrowserProcessId(), pid) << log.Text();
    EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();
    EXPECT_EQ(CountLines(log, "ChromiumWebCore: no answer to Runtime.evaluate within its time-out"), 1u) << log.Text();
    view->Destroy();
    core.Update();
}

// Whether the browser answers a call that is waited for is judged by what it wrote since the call
// was sent, from both sides: an answer it wrote before, still in the pipe as the call waits, is none
// meanwhile, and the browser that writes nothing more is given up by the call's time-out in one
// line; one that answers another call of the same wait is kept, and the call it does not answer
// fails in one line. The program's clock jumps a second at each reading once the stand-in has
// written its answer.
TEST(ChromiumBrowserPace, AWaitedCallCountsOnlyTheAnswersWrittenSinceItWasSent)
{
    constexpr double kTimeout = 10;
    struct Case {
        const char* name;
        // Whether the browser's own call is sent, and answered, before the wait rather than in it.
        bool answeredBefore;
        std::vector<const char*> waited;
        std::string line;
    };
    const Case cases[] = {
        {"an answer written before the call", true, {"Runtime.evaluate"},
         "ChromiumWebCore: the browser is given up: it does not answer; the launcher ended it"},
        {"an answer written while it waits", false, {"Browser.getVersion", "Runtime.evaluate"},
         "ChromiumWebCore: no answer to Runtime.evaluate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::TemporaryFolder folder("chromium-written-since");
        const Testing::ProtocolBrowser browser(folder.Path(), {{"Target.setDiscoverTargets", Json::object()}},
                                               Testing::ProtocolBrowser::Then::AnswerItself);
        StandInCore standIn(browser, kTimeout);
        ChromiumWebCore& core = standIn.core;
        const Os::DebugOutputCapture log;
        ASSERT_TRUE(standIn.Start());
        const pid_t pid = core.BrowserProcessId();
        const auto written = [&browser] { return browser.Answered() == 2; };
        if (c.answeredBefore) {
            core.Send("Browser.getVersion", Json::object(), "", [](const Json&) {});
            ASSERT_TRUE(WaitUntil(written));
        }
        std::vector<ChromiumWebCore::Command> commands;
        for (const char* method : c.waited) {
            commands.push_back({method, Json::object()});
        }
        RacingClock clock(written);
        std::vector<std::optional<Json>> results;
        {
            const Os::ScopedTimeSource racing(clock);
            results = core.CallAll(commands, "");
        }
        EXPECT_EQ(CountLines(log, c.line), 1u) << log.Text();
        EXPECT_EQ(core.BrowserProcessId(), c.answeredBefore ? 0 : pid) << log.Text();
        EXPECT_EQ(CountLines(log, "ChromiumWebCore: the browser is given up"), c.answeredBefore ? 1u : 0u) << log.Text();
        EXPECT_EQ(CountLines(log, "ChromiumWebCore: no answer"), c.answeredBefore ? 0u : 1u) << log.Text();
        ASSERT_EQ(results.size(), c.waited.size());
        EXPECT_EQ(results.front().has_value(), !c.answeredBefore);
        EXPECT_FALSE(results.back().has_value());
    }
}

// A frame of the launcher's own that takes longer than the call time-out (here a console message's
// listener, while the browser's answer comes meanwhile) is no browser that does not answer: it is
// judged by what had come when the launcher last looked, and its answer is read in the next frame.
TEST(ChromiumBrowserPace, AFrameOfTheLaunchersOwnThatTakesLongIsNoBrowserThatDoesNotAnswer)
{
    constexpr double kTimeout = 10;
    const Testing::TemporaryFolder folder("chromium-long-frame");
    Testing::PeerHold hold;
    const std::string answer = R"({"id":999999,"result":{}})";
    Json events = Testing::ProtocolBrowser::ViewDocument("http://127.0.0.1:1");
    events["Runtime.evaluate"] = Json::array({{{"method", "Runtime.consoleAPICalled"},
                                               {"params", {{"type", "log"},
                                                           {"args", Json::array({{{"type", "string"}, {"value", "x"}}})},
                                                           {"executionContextId", 1}}},
                                               {"sessionId", "S1"}}});
    const Testing::ProtocolBrowser browser(
        folder.Path(), Testing::ProtocolBrowser::OneView(), Testing::ProtocolBrowser::Then::Stop,
        hold.ShellStep() + "printf '%s\\0' '" + answer + "' >&4\necho answered >> '" + (folder.Path() / "answered").string() +
            "'\nexec sleep 600\n",
        false, events);
    StandInCore standIn(browser, kTimeout);
    ChromiumWebCore& core = standIn.core;
    const Os::DebugOutputCapture log;
    WebView* view = CreateWebViewWhenMade(core, 120, 80);
    ASSERT_NE(view, nullptr) << log.Text();
    // The listener takes longer than the time-out, and meanwhile the browser answers.
    struct SlowListener : RecordingListener {
        std::function<void()> onConsole;
        void OnAddConsoleMessage(WebView* caller, const WebString& message, int32_t line, const WebString& source) override
        {
            RecordingListener::OnAddConsoleMessage(caller, message, line, source);
            onConsole();
        }
    } listener;
    listener.onConsole = [&] {
        EXPECT_TRUE(hold.WaitUntilHeld());
        hold.ReleaseOne();
        EXPECT_TRUE(WaitUntil([&] { return browser.Answered() >= 2; }));
        standIn.clock.Advance(kTimeout + 1);
    };
    listener.Attach(view);
    const pid_t pid = core.BrowserProcessId();
    core.Send("Runtime.evaluate", {{"expression", "1"}}, "S1");
    ASSERT_TRUE(Pump(core, [&] { return !listener.notices.empty(); })) << log.Text();
    EXPECT_EQ(core.BrowserProcessId(), pid) << log.Text();
    core.Update();
    EXPECT_EQ(core.BrowserProcessId(), pid) << log.Text();
    EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();
    view->Destroy();
    core.Update();
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
