/*
 * Checks both directions of traffic between a page and the manager: functions and javascript:
 * addresses sent to the page, and calls that the page makes to native functions. A test makes a
 * browser over the scripted engine, sets what its view shows, makes its calls, and steps frames
 * with Manager().Update(). What reached the page is read from the calls the view recorded, and
 * what was dropped or refused from the manager's lines in the debug output. Those lines are
 * limited by time, so the manual clock decides when a line is written, counted or forgotten, and
 * tests move it between cases.
 */
#include "engine/ScriptValueConversion.h"
#include "json/JsonMember.h"
#include "platform/ManualClock.h"
#include "tests/webui/ScriptedManagerFixture.h"

#include <optional>

namespace NexluminaBootStrapper {
namespace {

using Engine::CallingDocument;
using Engine::JSArray;
using Engine::ScriptedWebView;
using Engine::WebString;
using Engine::WebURL;

constexpr char16_t kTrustedSite[] = u"http://127.0.0.1:18470/Overlay/Overlay/";
constexpr char16_t kSitePage[] = u"http://127.0.0.1:18470/Overlay/Overlay/?gameId=1";
constexpr char16_t kSiteOtherPage[] = u"http://127.0.0.1:18470/Overlay/Other/";
constexpr char16_t kForeignPage[] = u"http://127.0.0.1:18471/Overlay/Overlay/";

// A browser of the whole window on the scripted engine whose page answers page calls on its
// global object, with a manual clock for the log's seconds.
class PageCallRoutingTest : public ScriptedManagerTest {
protected:
    // A browser that trusts the site, or none; its content view shows the page.
    std::unique_ptr<WebBrowser> Browser(const char16_t* trustedSite, const char16_t* page)
    {
        auto browser = PlainBrowser();
        if (trustedSite != nullptr) {
            browser->SetTrustedSite(String(trustedSite));
        }
        // Page() is the view made last, so this must follow PlainBrowser(). The address is set on
        // the view directly, which leaves no load among the recorded calls.
        Page().SetURL(WebURL(WebString(page)));
        // Page functions are invoked on the object that the script "window" yields, which is why
        // their records begin with "Invoke window.".
        Page().SetScriptResult(u"window", Page().PageObject(u"window"));
        return browser;
    }
    // The newest view of the engine, whichever browser it belongs to: once a test makes a second
    // browser, Page() and the helpers built on it speak of that one.
    ScriptedWebView& Page() { return *Core().LastView(); }
    // The page functions that reached the page, as "Name [arguments]".
    std::vector<std::string> Invoked()
    {
        std::vector<std::string> invoked;
        for (const std::string& call : Page().Calls()) {
            if (call.rfind("Invoke window.", 0) == 0) {
                // 14 is the length of "Invoke window.", so "Invoke window.First [\"1\"]" becomes
                // "First [\"1\"]". A change to the prefix above needs the same change here.
                invoked.push_back(call.substr(14));
            }
        }
        return invoked;
    }
    // Whether a script or a function call was sent to the page.
    bool RanScript()
    {
        // Wider than Invoked(): it also catches script text and direct function calls, so a
        // dropped call cannot slip through by another way of reaching the page.
        return std::any_of(Page().Calls().begin(), Page().Calls().end(), [](const std::string& call) {
            return call.starts_with("ExecuteJavascript") || call.starts_with("CallJavascriptFunction") ||
                   call.starts_with("Invoke");
        });
    }
    // The page calls the function through the bridge, from the document given or else the one
    // the view shows.
    void PageCalls(const WebString& function, const std::optional<CallingDocument>& from = std::nullopt)
    {
        // The function's name comes first, then its arguments as JSON text, here an empty array.
        // Raising the call runs nothing yet: one Manager().Update() delivers it and the next one
        // runs it if it was queued.
        JSArray arguments;
        arguments.Push(function);
        arguments.Push(WebString(u"[]"));
        Page().RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSON", arguments, from);
    }
    // The lines of the web browsers manager in the log.
    static std::vector<std::string> ManagerLines(const Os::DebugOutputCapture& log)
    {
        std::vector<std::string> lines = log.Lines();
        // Lines of other components are left out, so tests can compare the whole list for equality
        // and notice a surplus line as well as an absent one.
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("WebBrowsersManager: "); });
        return lines;
    }
    // The log's second passes; the frame writes what was counted and forgets what came no more.
    void NextSecond()
    {
        // The clock must move before the update, because the update is what looks at the time and
        // writes the counts that are due.
        clock_.Advance(RateLimitedLog::intervalSeconds);
        Manager().Update();
    }

    // Must stay above timeSource_: members are built in the order declared and destroyed in
    // reverse, so the clock exists for as long as the time source made from it.
    Os::ManualClock clock_;
    Os::ScopedTimeSource timeSource_{clock_};
};

// Makes a list of strings without names, in the order given. The page receives them as an array:
// player and player-pw arrive as ["player","player-pw"].
JsonMemberList LoginTexts(std::initializer_list<const char16_t*> texts)
{
    JsonMemberList list;
    for (const char16_t* text : texts) {
        list.Add(new JsonMember(String(), text));
    }
    return list;
}

TEST_F(PageCallRoutingTest, PageFunctionsReachOnlyTheTopLevelDocumentOfTheTrustedOrigin)
{
    struct Case {
        const char* name;
        const char16_t* trustedSite;
        const char16_t* page;
        // What the view shows, as the drop names it; none when the call reaches the page.
        const char* shown;
    };
    // Both documents without an origin are shown as "null", and two of them do not match:
    // about:blank is dropped even where about:blank is the trusted address. A null trusted site
    // means that no origin is set, and the call then goes to whatever the view shows.
    for (const Case& c : {Case{"the site's page", kTrustedSite, kSitePage, nullptr},
                          Case{"another page of the site", kTrustedSite, kSiteOtherPage, nullptr},
                          Case{"another port", kTrustedSite, kForeignPage, "http://127.0.0.1:18471"},
                          Case{"another host", kTrustedSite, u"https://evil.example/", "https://evil.example"},
                          Case{"a data: document", kTrustedSite, u"data:text/html,<p>", "null"},
                          Case{"a site address without an origin", u"about:blank", u"about:blank", "null"},
                          Case{"whatever an untrusting browser shows", nullptr, u"https://pay.example/", nullptr}}) {
        SCOPED_TRACE(c.name);
        // Lets a second pass without drops, so that the log forgets the previous case's line. The
        // two "null" cases follow one another with the same text; without this the second would be
        // counted instead of written at once. The capture starts afterwards, so it holds this
        // case's lines alone.
        NextSecond();
        const Os::DebugOutputCapture log;
        const auto browser = Browser(c.trustedSite, c.page);
        const JsonMemberList login = LoginTexts({u"player", u"player-pw"});
        browser->CallJavaScriptFunction(String(), u"LoginData", &login);
        if (c.shown == nullptr) {
            EXPECT_EQ(Invoked(), std::vector<std::string>{"LoginData [\"player\",\"player-pw\"]"});
            EXPECT_TRUE(ManagerLines(log).empty());
            continue;
        }
        EXPECT_FALSE(RanScript()) << "nothing of the call reaches the page";
        // Pushed again and again, the calls give one line a second, with their count.
        for (int i = 0; i < 99; ++i) {
            browser->CallJavaScriptFunction(String(), u"LoginData", &login);
        }
        const std::string line =
            std::string("WebBrowsersManager: the page function LoginData was dropped: the view shows ") + c.shown;
        EXPECT_EQ(ManagerLines(log), std::vector<std::string>{line});
        NextSecond();
        // The count leaves out the call that was already written: 1 + 99 calls give the plain
        // line, then "(99 times)" when the second ends.
        EXPECT_EQ(ManagerLines(log), (std::vector<std::string>{line, line + " (99 times)"}));
        // The second argument, "player-pw", contains "player" too, so one search covers both.
        EXPECT_EQ(log.Text().find("player"), std::string::npos) << "the arguments are never logged";
        EXPECT_FALSE(RanScript());
    }
}

// The bound function calls back into the page while its own call is being run, and in that time
// the manager compares the view's document with the one that called. The view is moved between the
// frame that queues the call and the frame that runs it.
TEST_F(PageCallRoutingTest, AnAnswerGoesOnlyIntoTheDocumentWhoseCallItAnswers)
{
    // Bind takes a plain function and a pointer handed back to it, so the browser travels as void*
    // and is cast back here. The browser has to outlive the frame that runs the call.
    struct Answerer {
        static void Answer(const JsonMemberList*, void* browser)
        {
            const JsonMemberList login = LoginTexts({u"player", u"player-pw"});
            static_cast<WebBrowser*>(browser)->CallJavaScriptFunction(String(), u"LoginData", &login);
        }
    };
    struct Case {
        const char* name;
        // Where the view goes between the call and its frame; none when it stays.
        const char16_t* goesTo;
        // What the drop says; none when the answer reaches the page.
        const char* dropped;
    };
    // The second case stays on the trusted origin and is still dropped: for an answer an equal
    // origin is not enough, the document itself must be the same.
    for (const Case& c : {Case{"the page stays", nullptr, nullptr},
                          Case{"another page of the site", kSiteOtherPage,
                               "the view shows http://127.0.0.1:18470, not the document that called"},
                          Case{"a page of another site", kForeignPage,
                               "the view shows http://127.0.0.1:18471, not the document that called"}}) {
        SCOPED_TRACE(c.name);
        NextSecond();
        const Os::DebugOutputCapture log;
        const auto browser = Browser(kTrustedSite, kSitePage);
        browser->Bind(u"requestLoginInfo", &Answerer::Answer, browser.get());
        PageCalls(u"requestLoginInfo");
        // Delivers the call and queues it. The update further down runs it, and the gap between
        // the two is where the view can move.
        Manager().Update();
        if (c.goesTo != nullptr) {
            // SetURL changes the shown document while the queued call still runs, so it is the
            // answer that gets dropped. That is why the expected line speaks of the page function
            // and not of the page call.
            Page().SetURL(WebURL(WebString(c.goesTo)));
        }
        Manager().Update();
        if (c.dropped == nullptr) {
            EXPECT_EQ(Invoked(), std::vector<std::string>{"LoginData [\"player\",\"player-pw\"]"});
            continue;
        }
        EXPECT_TRUE(Invoked().empty());
        EXPECT_FALSE(RanScript());
        const std::string line =
            std::string("WebBrowsersManager: the page function LoginData was dropped: ") + c.dropped;
        EXPECT_EQ(ManagerLines(log), std::vector<std::string>{line});
        EXPECT_EQ(log.Text().find("player"), std::string::npos);
    }
    // Outside an answer, a page call goes to the site's page that the view shows now.
    const auto browser = Browser(kTrustedSite, kSiteOtherPage);
    // Called directly, with no page call being run, so there is no calling document to compare and
    // the trusted origin alone decides.
    Answerer::Answer(nullptr, browser.get());
    EXPECT_EQ(Invoked(), std::vector<std::string>{"LoginData [\"player\",\"player-pw\"]"});
}

TEST_F(PageCallRoutingTest, AJavaScriptAddressRunsOnlyWhereAPageFunctionWouldAndIsNeverLoaded)
{
    struct Case {
        const char16_t* trustedSite;
        const char16_t* page;
        const char16_t* address;
        // The call the view gets; none when the address is dropped.
        const char* call;
    };
    // The scheme is recognised despite leading blanks, mixed case or a line break inside it, and
    // %22 is decoded to a quote before the script runs. In the last case "javascript:" is merely
    // part of an http path, so the address is loaded as usual although the view shows a foreign
    // origin.
    for (const Case& c : {
             Case{kTrustedSite, kSitePage, u"javascript:ShowOverlay(%22x%22)",
                  "ExecuteJavascript ShowOverlay(\"x\")"},
             Case{kTrustedSite, kSitePage, u" \tJavaScript:f()", "ExecuteJavascript f()"},
             Case{kTrustedSite, kForeignPage, u"javascript:ShowOverlay()", nullptr},
             Case{kTrustedSite, kForeignPage, u"JAVA\nSCRIPT:ShowOverlay()", nullptr},
             Case{nullptr, u"https://pay.example/", u"javascript:f()", "ExecuteJavascript f()"},
             Case{kTrustedSite, kForeignPage, u"http://127.0.0.1:18470/javascript:f()",
                  "LoadURL http://127.0.0.1:18470/javascript:f()"},
         }) {
        SCOPED_TRACE(Engine::ToUtf8(WebString(c.address)));
        // The two dropped cases give the same line one after the other, so the log has to forget
        // the first before the second can be written at once.
        NextSecond();
        const Os::DebugOutputCapture log;
        const auto browser = Browser(c.trustedSite, c.page);
        // Removes what making the browser recorded, since the checks below compare the whole list.
        // That also proves that no load went out beside the script.
        Page().ClearCalls();
        Manager().LoadURLIntoView(browser->GetViewIndex(WebBrowser::ContentSlot), c.address);
        if (c.call != nullptr) {
            EXPECT_EQ(Page().Calls(), std::vector<std::string>{c.call});
        } else {
            EXPECT_TRUE(Page().Calls().empty());
            EXPECT_EQ(ManagerLines(log), std::vector<std::string>{"WebBrowsersManager: a javascript: address was "
                                                                  "dropped: the view shows http://127.0.0.1:18471"});
        }
    }
}

// Nothing waits for the page: each call is sent as it is made, and the page gets them in that
// order, whether a function or an address's script, within a frame or across frames.
TEST_F(PageCallRoutingTest, PageFunctionsAndJavaScriptAddressesReachThePageInTheOrderMade)
{
    const auto browser = Browser(kTrustedSite, kSitePage);
    const int32_t content = browser->GetViewIndex(WebBrowser::ContentSlot);
    const JsonMemberList text = LoginTexts({u"1"});
    Page().ClearCalls();
    browser->CallJavaScriptFunction(String(), u"First", &text);
    Manager().LoadURLIntoView(content, u"javascript:Second()");
    // A null argument list is sent as an empty array, "[]".
    browser->CallJavaScriptFunction(String(), u"Third", nullptr);
    // Puts a frame between the third call and the fourth, so the order is checked across frames as
    // well as within one.
    Manager().Update();
    Manager().LoadURLIntoView(content, u"javascript:Fourth()");
    browser->CallJavaScriptFunction(String(), u"Fifth", nullptr);
    std::vector<std::string> sent = Page().Calls();
    // Keeps the two kinds of record that run something in the page, in their recorded order, and
    // removes other engine calls that would upset the comparison.
    std::erase_if(sent, [](const std::string& call) {
        return !call.starts_with("Invoke") && !call.starts_with("ExecuteJavascript");
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"Invoke window.First [\"1\"]", "ExecuteJavascript Second()",
                                              "Invoke window.Third []", "ExecuteJavascript Fourth()",
                                              "Invoke window.Fifth []"}));
}

TEST_F(PageCallRoutingTest, RefusedCallsAreNeverQueuedAndLoggedAtMostOnceASecondForEachFunctionAndOrigin)
{
    const auto browser = Browser(kTrustedSite, kSitePage);
    int runs = 0;
    browser->Bind(u"readyLaunch", [](const JsonMemberList*, void* runs) { ++*static_cast<int*>(runs); }, &runs);
    // The two callers fail for different reasons: this one has the trusted origin but is not the
    // top-level document, the next is top-level but has another port.
    const CallingDocument frame{2, false, WebString(u"http://127.0.0.1:18470"), 7};
    const CallingDocument foreign{1, true, WebString(u"http://127.0.0.1:18471"), 8};
    const std::string refused = "WebBrowsersManager: the page call ";
    const std::string fromFrame = refused + "readyLaunch from a frame of http://127.0.0.1:18470 was refused";
    const std::string otherFunction = refused + "onLoginInfo from a frame of http://127.0.0.1:18470 was refused";
    const std::string fromForeign = refused + "readyLaunch from http://127.0.0.1:18471 was refused";
    const Os::DebugOutputCapture log;

    // A frame calls in a loop: nothing waits for the next frame, and the log has one line.
    for (int i = 0; i < 1000; ++i) {
        PageCalls(u"readyLaunch", frame);
    }
    // The calls raised above are delivered here, and the queue is checked before a second update
    // could have emptied it.
    Manager().Update();
    EXPECT_EQ(Manager().QueuedNativeCallCount(), 0u);
    EXPECT_EQ(ManagerLines(log), std::vector<std::string>{fromFrame});
    // Another function or another origin has a line of its own at once.
    PageCalls(u"onLoginInfo", frame);
    // One refusal for each of the two new lines: both are written in full at once and leave
    // nothing to count, so neither gets a "times" line later.
    PageCalls(u"readyLaunch", foreign);
    Manager().Update();
    EXPECT_EQ(ManagerLines(log), (std::vector<std::string>{fromFrame, otherFunction, fromForeign}));

    // Within the second, only the count grows; at its end each line is written with its count.
    clock_.Advance(0.5);
    for (int i = 0; i < 10; ++i) {
        PageCalls(u"readyLaunch", frame);
    }
    Manager().Update();
    EXPECT_EQ(ManagerLines(log).size(), 3u);
    // The two half steps add up to one interval since the first line was written. The count is 999
    // from the first loop, whose first call was written, plus 10 from the second: 1009.
    clock_.Advance(0.5);
    Manager().Update();
    EXPECT_EQ(ManagerLines(log), (std::vector<std::string>{fromFrame, otherFunction, fromForeign,
                                                           fromFrame + " (1009 times)"}));
    // A second without refusals writes nothing, and forgets the line: the next is written at once.
    NextSecond();
    NextSecond();
    EXPECT_EQ(ManagerLines(log).size(), 4u);
    PageCalls(u"readyLaunch", frame);
    Manager().Update();
    // The plain text without a count shows that the line was forgotten and began anew, rather than
    // carrying on from the 1009.
    EXPECT_EQ(ManagerLines(log).back(), fromFrame);
    EXPECT_EQ(runs, 0);
}

// Here the calls come from the right document and are lost because it goes away, so the line says
// "was dropped" where a refusal says "was refused". Both are held to the same limit.
TEST_F(PageCallRoutingTest, QueuedCallsDroppedWithTheirDocumentAreLoggedAtMostOnceASecondWithTheirCount)
{
    const auto browser = Browser(kTrustedSite, kSitePage);
    int runs = 0;
    browser->Bind(u"readyLaunch", [](const JsonMemberList*, void* runs) { ++*static_cast<int*>(runs); }, &runs);
    const Os::DebugOutputCapture log;
    // The page calls, and goes to another page before the next frame runs the calls.
    for (int i = 0; i < 5000; ++i) {
        PageCalls(u"readyLaunch");
    }
    // No update stands between the calls and this load, so one frame delivers both. The flags say
    // that the top-level frame loads and that it is not an error page.
    Page().RaiseBeginLoadingFrame(1, true, WebURL(WebString(kSiteOtherPage)), false);
    Manager().Update();
    EXPECT_EQ(Manager().QueuedNativeCallCount(), 0u);
    const std::string line =
        "WebBrowsersManager: the page call readyLaunch from http://127.0.0.1:18470 was dropped: its document is gone";
    EXPECT_EQ(ManagerLines(log), std::vector<std::string>{line});
    NextSecond();
    NextSecond();
    // The first of 5000 calls was written at once, which leaves 4999 to count. The second quiet
    // second adds no further line.
    EXPECT_EQ(ManagerLines(log), (std::vector<std::string>{line, line + " (4999 times)"}));
    EXPECT_EQ(runs, 0);
}

TEST_F(PageCallRoutingTest, ACallWhoseArgumentTextIsOverTheBoundIsRefusedBeforeItIsQueuedOnAnyView)
{
    constexpr std::size_t bound = WebBrowsersManager::mostArgumentTextLength;
    struct Case {
        const char* name;
        const char16_t* trustedSite;
        const char16_t* page;
        // Made as a js-call address rather than through the bridge.
        bool asAddress;
        // Length of the whole JSON text, with its brackets and quotes, which is what the bound is
        // held against.
        std::size_t length;
    };
    for (const Case& c : {Case{"the site's page, at the bound", kTrustedSite, kSitePage, false, bound},
                          Case{"the site's page, over it", kTrustedSite, kSitePage, false, bound + 1},
                          Case{"an untrusting browser's page, at the bound", nullptr, u"https://pay.example/", false,
                               bound},
                          Case{"an untrusting browser's page, over it", nullptr, u"https://pay.example/", false,
                               bound + 1},
                          Case{"an untrusting browser's page, over it in an address", nullptr, u"https://pay.example/",
                               true, bound + 1}}) {
        SCOPED_TRACE(c.name);
        // The last two cases are refused with the same function, origin and reason, so without a
        // quiet second between them the later one would only be counted.
        NextSecond();
        const auto browser = Browser(c.trustedSite, c.page);
        // Holds the length of the argument that the bound function received, and stays 0 if it
        // never ran.
        std::size_t heard = 0;
        browser->Bind(u"beginPayment", [](const JsonMemberList* arguments, void* heard) {
            *static_cast<std::size_t*>(heard) = arguments->At(0)->GetValue().GetString().Length();
        }, &heard);
        // The brackets and quotes take 4 characters, so at the bound of 1048576 there are 1048572
        // letters, and that is the length the function should hear.
        const std::u16string text = u"[\"" + std::u16string(c.length - 4, u'x') + u"\"]";
        const Os::DebugOutputCapture log;
        if (c.asAddress) {
            // An address is handed to the manager directly, so its caller has to be named here and
            // no frame is needed to deliver it. The bridge call below takes the shown document by
            // default.
            const CallingDocument shown = Page().TopLevelDocument();
            Manager().HandleJsCallURL(browser->GetViewIndex(WebBrowser::ContentSlot),
                                      String((u"js-call-beginPayment-" + text).c_str()),
                                      {shown.frameId, shown.isMainFrame, Engine::WebStringToString(shown.origin),
                                       shown.documentId});
        } else {
            JSArray arguments;
            arguments.Push(WebString(u"beginPayment"));
            arguments.Push(WebString(text));
            Page().RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSON", arguments);
            // The engine tells of the call in the next frame.
            Manager().Update();
        }
        // The bound itself is still allowed; one character more is refused.
        const bool accepted = c.length <= bound;
        EXPECT_EQ(Manager().QueuedNativeCallCount(), accepted ? 1u : 0u);
        Manager().Update();
        EXPECT_EQ(heard, accepted ? c.length - 4 : 0);
        const std::string origin = Engine::ToUtf8(Page().TopLevelDocument().origin);
        EXPECT_EQ(ManagerLines(log), accepted ? std::vector<std::string>{}
                                              : std::vector<std::string>{
                                                    "WebBrowsersManager: the page call beginPayment from " + origin +
                                                    " was refused: its arguments are longer than 1048576 characters"});
    }
}

TEST_F(PageCallRoutingTest, APageThatVariesTheNamesItCallsStillGetsAShortLog)
{
    const auto browser = Browser(kTrustedSite, kSitePage);
    const CallingDocument foreign{1, true, WebString(u"http://127.0.0.1:18471"), 8};
    const Os::DebugOutputCapture log;
    // The long name goes first so that it gets a line of its own, where the cut to 64 characters
    // and "..." can be seen.
    PageCalls(WebString(std::u16string(1000, u'x')), foreign);
    for (int i = 0; i < 200; ++i) {
        PageCalls(Engine::WebStringFromUtf8("f" + std::to_string(i)), foreign);
    }
    Manager().Update();
    NextSecond();
    const std::vector<std::string> lines = ManagerLines(log);
    // The first mostLines names get a line each, and the rest share one line, written once plainly
    // and once with its count: mostLines + 2 in all. The loop must keep making more names than
    // mostLines, or the shared line and its count would not appear.
    ASSERT_EQ(lines.size(), RateLimitedLog::mostLines + 2);
    EXPECT_EQ(lines.front(), "WebBrowsersManager: the page call " + std::string(64, 'x') +
                                 "... from http://127.0.0.1:18471 was refused");
    const std::string others = "WebBrowsersManager: page calls of further functions or origins were refused or dropped";
    EXPECT_EQ(lines[RateLimitedLog::mostLines], others);
    // 201 names were refused, one long and 200 short. Taking away those with a line of their own,
    // and the one that wrote the shared line, leaves the count.
    EXPECT_EQ(lines.back(), others + " (" + std::to_string(201 - RateLimitedLog::mostLines - 1) + " times)");
}

} // namespace
} // namespace NexluminaBootStrapper
