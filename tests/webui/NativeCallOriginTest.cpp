#include "platform/ManualClock.h"
#include "tests/webui/ScriptedManagerFixture.h"

#include <optional>

namespace NexluminaBootStrapper {
namespace {

using Engine::CallingDocument;
using Engine::JSArray;
using Engine::WebString;

constexpr char16_t SiteAddress[] = u"http://127.0.0.1:18470/Overlay/Overlay/?gameId=1";

CallingDocument Document(bool topLevel, const char16_t* origin)
{
    return {topLevel ? 1 : 2, topLevel, WebString(origin)};
}

void Count(const JsonMemberList*, void* runs)
{
    ++*static_cast<int*>(runs);
}

// A browser whose content view runs "readyLaunch" for the pages that may call it.
class NativeCallOriginTest : public ScriptedManagerTest {
protected:
    std::unique_ptr<WebBrowser> Browser(const char16_t* trustedSite)
    {
        auto browser = PlainBrowser();
        if (trustedSite != nullptr) {
            browser->SetTrustedSite(String(trustedSite));
        }
        browser->Bind(String(u"readyLaunch"), &Count, &runs_);
        return browser;
    }
    // The page calls the function ("readyLaunch" unless named) with an argument that must never
    // reach the log.
    static void PageCalls(Engine::ScriptedWebView* view, const std::optional<CallingDocument>& from = std::nullopt,
                          const char16_t* function = u"readyLaunch")
    {
        JSArray arguments;
        arguments.Push(WebString(function));
        arguments.Push(WebString(u"[\"hunter2\"]"));
        view->RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSON", arguments, from);
    }
    // One frame delivers the page's notices, the next runs what they queued.
    void TwoFrames()
    {
        Manager().Update();
        Manager().Update();
    }
    // A second in which nothing was refused: every refusal is logged at once again.
    void QuietSecond()
    {
        clock_.Advance(RateLimitedLog::intervalSeconds);
        Manager().Update();
    }

    int runs_ = 0;
    Os::ManualClock clock_;
    Os::ScopedTimeSource timeSource_{clock_};
};

TEST_F(NativeCallOriginTest, OnlyTheTopLevelDocumentOfTheTrustedOriginRunsAndEveryRefusalIsLoggedWithoutArguments)
{
    struct Case {
        const char* name;
        // The trusted site of the browser; none for a browser that trusts no origin.
        const char16_t* trustedSite;
        CallingDocument from;
        const char16_t* function;
        // What the refusal says after "the page call "; none when the call is queued.
        const char* refused;
        bool runs;
    };
    const Case cases[] = {
        {"the site's page", SiteAddress, Document(true, u"http://127.0.0.1:18470"), u"readyLaunch", nullptr, true},
        {"another port", SiteAddress, Document(true, u"http://127.0.0.1:18471"), u"readyLaunch",
         "readyLaunch from http://127.0.0.1:18471", false},
        {"another name for the host", SiteAddress, Document(true, u"http://localhost:18470"), u"readyLaunch",
         "readyLaunch from http://localhost:18470", false},
        {"another scheme", SiteAddress, Document(true, u"https://127.0.0.1:18470"), u"readyLaunch",
         "readyLaunch from https://127.0.0.1:18470", false},
        {"an opaque document", SiteAddress, Document(true, u"null"), u"readyLaunch", "readyLaunch from null", false},
        {"a frame of the site", SiteAddress, Document(false, u"http://127.0.0.1:18470"), u"readyLaunch",
         "readyLaunch from a frame of http://127.0.0.1:18470", false},
        {"an opaque frame", SiteAddress, Document(false, u"null"), u"readyLaunch", "readyLaunch from a frame of null",
         false},
        {"a site address without an origin", u"data:text/html,x", Document(true, u"null"), u"readyLaunch",
         "readyLaunch from null", false},
        // The site's page may call what nothing binds: the call waits and goes at its frame.
        {"a name that nothing binds, from the site", SiteAddress, Document(true, u"http://127.0.0.1:18470"),
         u"readyLaunchNow", nullptr, false},
        {"a bound function of an untrusting browser", nullptr, Document(true, u"null"), u"readyLaunch", nullptr, true},
        {"a name that the untrusting browser does not bind", nullptr, Document(true, u"https://a.example"),
         u"onLoginInfo", "onLoginInfo from https://a.example", false},
        {"a frame in an untrusting browser", nullptr, Document(false, u"http://127.0.0.1:18470"), u"readyLaunch",
         "readyLaunch from a frame of http://127.0.0.1:18470", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuietSecond();
        runs_ = 0;
        const Os::DebugOutputCapture caseLog;
        const auto browser = Browser(c.trustedSite);
        PageCalls(Core().LastView(), c.from, c.function);
        Manager().Update();
        // A refused call is never queued.
        EXPECT_EQ(Manager().QueuedNativeCallCount(), c.refused == nullptr ? 1u : 0u);
        Manager().Update();
        EXPECT_EQ(runs_, c.runs ? 1 : 0);
        const std::vector<std::string> refusals =
            c.refused == nullptr ? std::vector<std::string>{}
                                 : std::vector<std::string>{std::string("WebBrowsersManager: the page call ") +
                                                            c.refused + " was refused"};
        std::vector<std::string> logged = caseLog.Lines();
        std::erase_if(logged, [](const std::string& line) { return line.find("the page call") == std::string::npos; });
        EXPECT_EQ(logged, refusals);
        EXPECT_EQ(caseLog.Text().find("hunter2"), std::string::npos);
    }
}

TEST_F(NativeCallOriginTest, AQueuedCallKeepsItsOriginAndGoesWhenTheViewShowsAnotherDocument)
{
    const auto browser = Browser(SiteAddress);
    Engine::ScriptedWebView* view = Core().LastView();
    const Engine::WebURL site{WebString(SiteAddress)};
    const Engine::WebURL foreign{WebString(u"http://127.0.0.1:18471/")};

    // A foreign page's call, with the view back on the site before it runs.
    view->SetURL(foreign);
    PageCalls(view);
    view->SetURL(site);
    TwoFrames();
    EXPECT_EQ(runs_, 0);
    EXPECT_TRUE(Logged("WebBrowsersManager: the page call readyLaunch from http://127.0.0.1:18471 was refused"));

    // The site's call, with the view gone to the foreign page before it runs: its document is gone.
    PageCalls(view);
    view->RaiseBeginLoadingFrame(1, true, foreign, false);
    TwoFrames();
    EXPECT_EQ(runs_, 0);
    // An error page is another document too; a frame that loads is not.
    PageCalls(view);
    view->RaiseBeginLoadingFrame(1, true, foreign, true);
    TwoFrames();
    EXPECT_EQ(runs_, 0);
    PageCalls(view);
    view->RaiseBeginLoadingFrame(3, false, foreign, false);
    TwoFrames();
    EXPECT_EQ(runs_, 1);
}

// The function was bound before the view was lost; the new view runs it, once a call, for the
// trusted origin alone.
TEST_F(NativeCallOriginTest, TheTrustedOriginAndTheFunctionsStayWithTheBrowserThroughALostView)
{
    const auto browser = Browser(SiteAddress);
    EXPECT_TRUE(Saw(Core().LastView()->Calls(), "SetProperty nativeInterface.trustedOrigin \"http://127.0.0.1:18470\""));

    const int32_t lost = browser->GetViewIndex(WebBrowser::ContentSlot);
    browser->RecreateView(lost);
    ASSERT_NE(browser->GetViewIndex(WebBrowser::ContentSlot), lost);
    Engine::ScriptedWebView* view = Core().LastView();
    EXPECT_TRUE(Saw(view->Calls(), "SetProperty nativeInterface.trustedOrigin \"http://127.0.0.1:18470\""));
    PageCalls(view, Document(true, u"http://127.0.0.1:18471"));
    TwoFrames();
    EXPECT_EQ(runs_, 0);
    PageCalls(view, Document(true, u"http://127.0.0.1:18470"));
    TwoFrames();
    EXPECT_EQ(runs_, 1);
}

TEST_F(NativeCallOriginTest, TraceWritesOnlyForTheTopLevelDocumentOfTheTrustedOrigin)
{
    const auto trusting = Browser(SiteAddress);
    Engine::ScriptedWebView* site = Core().LastView();
    const auto untrusting = Browser(nullptr);
    Engine::ScriptedWebView* other = Core().LastView();
    struct Case {
        const char* text;
        Engine::ScriptedWebView* view;
        CallingDocument from;
        // What the refusal names after "from "; none when the text is written.
        const char* refused;
    };
    const Case cases[] = {
        {"the site's page", site, Document(true, u"http://127.0.0.1:18470"), nullptr},
        {"a frame of the site", site, Document(false, u"http://127.0.0.1:18470"), "a frame of http://127.0.0.1:18470"},
        {"another origin's page", site, Document(true, u"http://127.0.0.1:18471"), "http://127.0.0.1:18471"},
        {"a page of a browser without a trusted site", other, Document(true, u"https://a.example"),
         "https://a.example"},
    };
    for (const Case& c : cases) {
        JSArray text;
        text.Push(Engine::WebStringFromUtf8(c.text));
        c.view->RaiseMethodCall(u"nativeInterface", u"trace", text, c.from);
    }
    Manager().Update();
    for (const Case& c : cases) {
        EXPECT_EQ(Logged(c.text), c.refused == nullptr) << c.text;
        if (c.refused != nullptr) {
            EXPECT_TRUE(Logged(std::string("WebBrowsersManager: the page call trace from ") + c.refused +
                               " was refused"))
                << c.text;
        }
    }
}

} // namespace
} // namespace NexluminaBootStrapper
