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
    // The page calls "readyLaunch" with an argument that must never reach the log.
    static void PageCalls(Engine::ScriptedWebView* view, const std::optional<CallingDocument>& from = std::nullopt)
    {
        JSArray arguments;
        arguments.Push(WebString(u"readyLaunch"));
        arguments.Push(WebString(u"[\"hunter2\"]"));
        view->RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSON", arguments, from);
    }
    // One frame delivers the page's notices, the next runs what they queued.
    void TwoFrames()
    {
        Manager().Update();
        Manager().Update();
    }

    int runs_ = 0;
};

TEST_F(NativeCallOriginTest, OnlyTheTopLevelDocumentOfTheTrustedOriginRunsAndEveryRefusalIsLoggedWithoutArguments)
{
    struct Case {
        const char* name;
        // The trusted site of the browser; none for a browser that trusts every top-level document.
        const char16_t* trustedSite;
        CallingDocument from;
        // What the refusal names after "from "; none when the call runs.
        const char* refused;
    };
    const Case cases[] = {
        {"the site's page", SiteAddress, Document(true, u"http://127.0.0.1:18470"), nullptr},
        {"another port", SiteAddress, Document(true, u"http://127.0.0.1:18471"), "http://127.0.0.1:18471"},
        {"another name for the host", SiteAddress, Document(true, u"http://localhost:18470"),
         "http://localhost:18470"},
        {"another scheme", SiteAddress, Document(true, u"https://127.0.0.1:18470"), "https://127.0.0.1:18470"},
        {"an opaque document", SiteAddress, Document(true, u"null"), "null"},
        {"a frame of the site", SiteAddress, Document(false, u"http://127.0.0.1:18470"),
         "a frame of http://127.0.0.1:18470"},
        {"an opaque frame", SiteAddress, Document(false, u"null"), "a frame of null"},
        {"a site address without an origin", u"data:text/html,x", Document(true, u"null"), "null"},
        {"any top-level document of an untrusting browser", nullptr, Document(true, u"null"), nullptr},
        {"a frame in an untrusting browser", nullptr, Document(false, u"http://127.0.0.1:18470"),
         "a frame of http://127.0.0.1:18470"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs_ = 0;
        const Os::DebugOutputCapture caseLog;
        const auto browser = Browser(c.trustedSite);
        PageCalls(Core().LastView(), c.from);
        TwoFrames();
        EXPECT_EQ(runs_, c.refused == nullptr ? 1 : 0);
        const std::vector<std::string> refusals =
            c.refused == nullptr
                ? std::vector<std::string>{}
                : std::vector<std::string>{std::string("WebBrowsersManager::Update: the page call readyLaunch from ") +
                                           c.refused + " was refused"};
        std::vector<std::string> logged = caseLog.Lines();
        std::erase_if(logged, [](const std::string& line) { return line.find("readyLaunch") == std::string::npos; });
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
    EXPECT_TRUE(Logged("WebBrowsersManager::Update: the page call readyLaunch from http://127.0.0.1:18471 was refused"));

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

TEST_F(NativeCallOriginTest, TheTrustedOriginReachesThePagesAndStaysWithTheBrowserThroughALostView)
{
    const auto browser = Browser(SiteAddress);
    EXPECT_TRUE(Saw(Core().LastView()->Calls(), "SetProperty nativeInterface.trustedOrigin \"http://127.0.0.1:18470\""));

    const int32_t lost = browser->GetViewIndex(WebBrowser::ContentSlot);
    browser->RecreateView(lost);
    ASSERT_NE(browser->GetViewIndex(WebBrowser::ContentSlot), lost);
    Engine::ScriptedWebView* view = Core().LastView();
    EXPECT_TRUE(Saw(view->Calls(), "SetProperty nativeInterface.trustedOrigin \"http://127.0.0.1:18470\""));
    browser->Bind(String(u"readyLaunch"), &Count, &runs_);
    PageCalls(view, Document(true, u"http://127.0.0.1:18471"));
    TwoFrames();
    EXPECT_EQ(runs_, 0);
}

TEST_F(NativeCallOriginTest, TheEnginesOwnMethodsAnswerOnlyTheTopLevelDocument)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 1, 1);
    for (const bool topLevel : {false, true}) {
        JSArray text;
        text.Push(WebString(topLevel ? u"from the top" : u"from a frame"));
        view->RaiseMethodCall(u"nativeInterface", u"trace", text, Document(topLevel, u"null"));
    }
    Manager().Update();
    EXPECT_TRUE(Logged("from the top"));
    EXPECT_FALSE(Logged("from a frame"));
}

} // namespace
} // namespace NexluminaBootStrapper
