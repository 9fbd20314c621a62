/*
 * Drives a WebBrowser through the manager on the scripted engine and checks what a user or a
 * listener would notice. A test raises an engine notice or a page call on a web view, lets the
 * manager update, and then reads the browser's state, the calls recorded by the view and the lines
 * collected from the listeners. Web views are found by the order in which the engine made them, so
 * the order of constructions within a test matters. The later tests leave page loading aside: they
 * check how listeners are added, removed and called, and how event parameters are written as JSON.
 */
#include "json/JsonMember.h"
#include "tests/webui/ScriptedManagerFixture.h"

#include "support/Printers.h"

#include <array>
#include <functional>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

using Engine::ScriptedWebView;
using Engine::WebURL;

// What a browser's listeners heard, as lines such as "FinishedLoading true".
struct Heard {
    // Listeners are plain functions with a context pointer, so these are static and get the Heard
    // object back through the pointer that Listen passed.
    static void Finished(WebBrowser::FinishedLoadingParams* params, void* heard)
    {
        static_cast<Heard*>(heard)->lines.push_back(std::string("FinishedLoading ") + (params->Success ? "true" : "false"));
    }
    static void Visibility(WebBrowser::VisibilityChangedParams* params, void* heard)
    {
        static_cast<Heard*>(heard)->lines.push_back(std::string("Visibility ") + (params->Visible ? "true" : "false"));
    }
    static void Closed(WebBrowser::ClosedByUserParams*, void* heard)
    {
        static_cast<Heard*>(heard)->lines.push_back("ClosedByUser");
    }
    // The browser keeps the address of this object, which must therefore outlive it. A browser
    // destroyed while shown still reports "Visibility false", as a later test checks.
    void Listen(WebBrowser& browser)
    {
        browser.AddFinishedLoadingListener(&Finished, this);
        browser.AddVisibilityChangedListener(&Visibility, this);
        browser.AddClosedByUserListener(&Closed, this);
    }
    std::vector<std::string> lines;
};

// The browsers are locals of the test bodies, so they end before heard_, which their listeners
// write to, and before the base class ends the manager.
class WebBrowserTest : public ScriptedManagerTest {
protected:
    // A centred browser with navigation bar and status view, as the payment pages have: its
    // navigation bar is web view 0, its content web view 1 and its first status view web view 2.
    std::unique_ptr<WebBrowser> Framed()
    {
        auto browser = std::make_unique<WebBrowser>(0.1f, 0.1f, 0.8f, 0.8f, true, true, true, String(u"Payments"),
                                                    false, true);
        // Listening starts after construction, so the lines hold only what the test itself causes
        // from here on.
        heard_.Listen(*browser);
        return browser;
    }
    // Reports the main frame as loaded under the view's own current address, because a notice for
    // another address does not finish the load. The update that follows gives the manager its
    // turn, so the result can be checked directly after the call.
    void Finish(ScriptedWebView* view)
    {
        view->RaiseFinishLoadingFrame(1, true, view->GetURL());
        Manager().Update();
    }
    // The failing counterpart of Finish: main frame, current address, then one update. The code
    // decides whether the notice counts: -3 and -1 leave a loaded page as it is, -105 turns it
    // into a failure.
    void Fail(ScriptedWebView* view, int32_t code)
    {
        view->RaiseFailLoadingFrame(1, true, view->GetURL(), code, Engine::WebString(u"failed"));
        Manager().Update();
    }
    // A view kept out of the frame is either paused or destroyed, and both count as not shown
    // here. Destroyed views stay in the engine's list, so they can still be asked.
    static bool Shown(const ScriptedWebView* view) { return !view->IsPaused() && !view->IsDestroyed(); }

    Heard heard_;
};

TEST_F(WebBrowserTest, ViewsTakeTheBrowsersRectangleInsetForTheNavigationBarAt960By540)
{
    const auto framed = Framed();
    // The calls stand in the order of creation: navigation bar, content, status view. The bar
    // takes the whole rectangle, 0.8 * 960 = 768 by 0.8 * 540 = 432, while the other two get the
    // smaller area inside it.
    EXPECT_EQ(Core().Calls()[0], "CreateWebView 768 432");
    EXPECT_EQ(Core().Calls()[1], "CreateWebView 684 342");
    EXPECT_EQ(Core().Calls()[2], "CreateWebView 684 342");
    struct Expected {
        WebBrowser::Slot slot;
        int32_t x, y, width, height;
    };
    // The bar's corner is 0.1 * 960 = 96 and 0.1 * 540 = 54. Content and status view share one
    // rectangle, so that either can take the other's place; it begins 41 pixels further right and
    // 65 further down.
    for (const Expected& e : {Expected{WebBrowser::NavigationBarSlot, 96, 54, 768, 432},
                              Expected{WebBrowser::ContentSlot, 137, 119, 684, 342},
                              Expected{WebBrowser::StatusSlot, 137, 119, 684, 342}}) {
        EXPECT_EQ(framed->GetViewXPixels(e.slot), e.x) << e.slot;
        EXPECT_EQ(framed->GetViewYPixels(e.slot), e.y) << e.slot;
        EXPECT_EQ(framed->GetViewWidthPixels(e.slot), e.width) << e.slot;
        EXPECT_EQ(framed->GetViewHeightPixels(e.slot), e.height) << e.slot;
    }
    // The browser was built as not transparent, which decides the content view only: the bar and
    // the status view are transparent all the same.
    EXPECT_TRUE(WebView(0)->IsTransparent());
    EXPECT_FALSE(WebView(1)->IsTransparent());
    EXPECT_TRUE(WebView(2)->IsTransparent());

    // Left or top before the window's edge become 0; a negative width is the height in pixels.
    const auto outside = PlainBrowser(-0.1f, -0.2f, 0.5f, 0.5f);
    EXPECT_EQ(outside->GetViewXPixels(WebBrowser::ContentSlot), 0);
    EXPECT_EQ(outside->GetViewYPixels(WebBrowser::ContentSlot), 0);
    // Goes to the manager directly, without a browser. Half of the window's height is 270 pixels,
    // which the width of -1 then takes over.
    const int32_t square = Manager().NewViewIndex();
    Manager().ConstructView(square, 0, 0, -1.0f, 0.5f, false);
    EXPECT_EQ(Core().Calls().back(), "CreateWebView 270 270");

    // A new window size reaches every view in the next frame.
    Manager().SetScreenSize(1920, 1080);
    Manager().Update();
    // The inset is worked out anew for the new window and not scaled along: twice the old content
    // size would be 1368 by 684, not 1375 by 731. The bar does double, from 768 by 432 to 1536 by
    // 864.
    EXPECT_TRUE(Saw(WebView(1)->Calls(), "Resize 1375 731"));
    EXPECT_TRUE(Saw(WebView(0)->Calls(), "Resize 1536 864"));
}

TEST_F(WebBrowserTest, LoadingShowsTheLoadingPageUntilTheContentHasLoaded)
{
    const auto browser = Framed();
    browser->Show();
    browser->LoadURL(u"https://pay.example/start");
    EXPECT_EQ(LastLoad(WebView(1)), "https://pay.example/start");
    EXPECT_NE(LastPage(WebView(2)).find("Loading Payments, Please Wait..."), std::string::npos);
    // The content view is already loading but stays paused, while the status view holds its place
    // with the loading page.
    EXPECT_EQ(browser->GetActiveSlot(), WebBrowser::StatusSlot);
    EXPECT_TRUE(Shown(WebView(2)));
    EXPECT_FALSE(Shown(WebView(1)));
    EXPECT_FALSE(browser->IsPageLoaded());

    Finish(WebView(1));
    EXPECT_TRUE(browser->IsPageLoaded());
    EXPECT_EQ(browser->GetActiveSlot(), WebBrowser::ContentSlot);
    EXPECT_TRUE(Shown(WebView(1)));
    // The status view is ended and not just paused, so a later failure has to make a new one;
    // tests then find it as the engine's last view.
    EXPECT_TRUE(WebView(2)->IsDestroyed());
    EXPECT_TRUE(Shown(WebView(0)));
    // The bar's links now call the bridge.
    EXPECT_NE(LastPage(WebView(0)).find("javascript:SendFunctionCallToNative('back')"), std::string::npos);
    EXPECT_TRUE(browser->NavButtonsShown());
    // A second notice of the same load changes nothing.
    Finish(WebView(1));
    EXPECT_EQ(heard_.lines, (std::vector<std::string>{"Visibility true", "FinishedLoading true"}));
}

TEST_F(WebBrowserTest, AFailedLoadShowsTheConnectFailurePageOnce)
{
    const auto browser = Framed();
    browser->Show();
    browser->LoadURL(u"https://pay.example/start");
    // Starts from a loaded page, so that a change of IsPageLoaded below can only come from the
    // failure notices.
    Finish(WebView(1));
    // Aborted loads are no failures.
    Fail(WebView(1), -3);
    Fail(WebView(1), -1);
    EXPECT_TRUE(browser->IsPageLoaded());

    Fail(WebView(1), -105);
    EXPECT_FALSE(browser->IsPageLoaded());
    EXPECT_EQ(browser->GetActiveSlot(), WebBrowser::StatusSlot);
    // The first status view went when the page finished loading, so the failure page is in a newly
    // made view and no longer in web view 2.
    ScriptedWebView* status = Core().LastView();
    EXPECT_TRUE(Shown(status));
    EXPECT_FALSE(Shown(WebView(1)));
    const std::string page = LastPage(status);
    EXPECT_NE(page.find("Unable to connect to load Payments."), std::string::npos);
    // The failure page carries the bridge function itself, since its retry link has to call native
    // code.
    EXPECT_NE(page.find("function SendFunctionCallToNative("), std::string::npos);
    // The same failure reported again must not reach the listeners again: the list below holds a
    // single "FinishedLoading false".
    Fail(WebView(1), -105);
    EXPECT_EQ(heard_.lines, (std::vector<std::string>{"Visibility true", "FinishedLoading true", "FinishedLoading false"}));

    // "here" on the failure page reloads.
    PageCalls(status, u"retryLoadingOverlay");
    // Forgets the first load, so that LastLoad below can only find one that the retry caused. The
    // page's call has been raised by now but takes two updates to reach its function.
    WebView(1)->ClearCalls();
    Manager().Update();
    Manager().Update();
    EXPECT_EQ(LastLoad(WebView(1)), "https://pay.example/start");
    // The status view of the failure is used again for the loading page; its pointer stays valid
    // across the retry.
    EXPECT_NE(LastPage(status).find("Loading Payments"), std::string::npos);
}

TEST_F(WebBrowserTest, AnErrorPageOrThePagesOwnConnectionLostCallCountsAsAFailure)
{
    const auto browser = PlainBrowser();
    browser->LoadURL(u"https://a.example/");
    // The begin notice of a main frame is enough here; neither a finish nor a fail notice is
    // raised for this load.
    WebView(0)->RaiseBeginLoadingFrame(1, true, WebURL(u"https://a.example/"), true);
    Manager().Update();
    EXPECT_FALSE(browser->IsPageLoaded());

    browser->LoadURL(u"https://a.example/");
    Finish(WebView(0));
    // Without a loaded page at this point, the check after the page's call would hold even if the
    // call did nothing.
    ASSERT_TRUE(browser->IsPageLoaded());
    PageCallsInFrames(WebView(0), u"connectionLost");
    EXPECT_FALSE(browser->IsPageLoaded());
}

TEST_F(WebBrowserTest, OnlyTheMainFrameOfTheCurrentAddressFinishesALoad)
{
    const auto browser = PlainBrowser();
    browser->LoadURL(u"https://a.example/");
    // Two notices that must not count: a frame other than the main one with the right address, and
    // the main frame with an address that is not the requested one.
    WebView(0)->RaiseFinishLoadingFrame(2, false, WebURL(u"https://a.example/"));
    WebView(0)->RaiseFinishLoadingFrame(1, true, WebURL(u"https://old.example/"));
    Manager().Update();
    EXPECT_FALSE(browser->IsPageLoaded());
    // Scheme and host in other letter cases still name the requested address, so this notice ends
    // the load.
    WebView(0)->RaiseFinishLoadingFrame(1, true, WebURL(u"HTTPS://A.example/"));
    Manager().Update();
    EXPECT_TRUE(browser->IsPageLoaded());
}

TEST_F(WebBrowserTest, AHiddenBrowserThatFailsStaysOutOfTheFrame)
{
    const auto browser = Framed();
    browser->LoadURL(u"https://pay.example/");
    // The browser was never shown, so the failure may prepare its page in the status view but must
    // not bring a view into the frame.
    Fail(WebView(1), -105);
    for (ScriptedWebView* view : Core().Views()) {
        EXPECT_FALSE(Shown(view)) << view->Number();
    }
    browser->Show();
    // No load ever finished, so the status view made with the browser is still web view 2. Show
    // brings it up with the bar, and not the content.
    EXPECT_TRUE(Shown(WebView(2)));
    EXPECT_TRUE(Shown(WebView(0)));
}

TEST_F(WebBrowserTest, ACrashedViewIsRebuiltUnderANewIndexAndThePageReloaded)
{
    const auto browser = PlainBrowser();
    browser->Show();
    browser->LoadURL(u"https://a.example/");
    Finish(WebView(0));
    // The index is noted before the crash because the replacement must not reuse it; an index kept
    // by a caller across a crash is out of date.
    const int32_t before = browser->GetViewIndex(WebBrowser::ContentSlot);

    WebView(0)->RaiseCrashed(Engine::TerminationStatus::Crashed);
    Manager().Update();
    EXPECT_TRUE(WebView(0)->IsDestroyed());
    EXPECT_NE(browser->GetViewIndex(WebBrowser::ContentSlot), before);
    ScriptedWebView* rebuilt = Core().LastView();
    EXPECT_EQ(LastLoad(rebuilt), "https://a.example/");
    // Without a status view the new view takes the old one's place in the frame.
    EXPECT_TRUE(Shown(rebuilt));
    // The rebuilt view has only been told to load. The browser counts as loading again until that
    // view reports its own finish.
    EXPECT_FALSE(browser->IsPageLoaded());
    Finish(rebuilt);
    EXPECT_TRUE(browser->IsPageLoaded());

    // The crashed view has already been replaced and belongs to no entry any more. A late report
    // about it is logged and otherwise ignored.
    Manager().OnWebViewCrashed(WebView(0));
    EXPECT_TRUE(Logged("WebBrowsersManagerEngine::OnWebViewCrashed called for a non-existing ViewData entry!"));
}

// The engine makes no new view for the crashed content (its browser will not start again): the
// status view says that the page could not be loaded, once.
TEST_F(WebBrowserTest, ACrashedViewThatCannotBeMadeAgainShowsTheConnectFailurePage)
{
    const auto browser = Framed();
    browser->Show();
    browser->LoadURL(u"https://pay.example/");
    Finish(WebView(1));
    // Exactly one creation fails. The rebuilt content view uses it up, so the new status view,
    // needed because the first ended with the finished load, can still be made.
    Core().FailNextCreateWebViews(1);
    WebView(1)->RaiseCrashed(Engine::TerminationStatus::Killed);
    Manager().Update();
    Manager().Update();
    EXPECT_TRUE(Manager().HasUnmadeViews());
    EXPECT_EQ(browser->GetActiveSlot(), WebBrowser::StatusSlot);
    ScriptedWebView* status = Core().LastView();
    EXPECT_TRUE(Shown(status));
    EXPECT_NE(LastPage(status).find("Unable to connect to load Payments."), std::string::npos);
    EXPECT_EQ(heard_.lines,
              (std::vector<std::string>{"Visibility true", "FinishedLoading true", "FinishedLoading false"}));
}

// The engine could not make the content view once (its browser would not start) and can again:
// the failure page's "here" asks for the view again, under its own index, and the view shows the
// page and reaches the function bound on the browser before it existed.
TEST_F(WebBrowserTest, AContentViewThatCouldNotBeMadeIsMadeOnTheRetryAndKeepsItsFunctions)
{
    // Must come before the constructor, which asks for the views. The content view's creation
    // fails and the status view's succeeds, so the status view becomes web view 0.
    Core().FailNextCreateWebViews(1);
    WebBrowser browser(0, 0, 1, 1, false, false, true, String(u"Overlay"), true, true);
    heard_.Listen(browser);
    int reached = 0;
    // Bound while there is no content view. The binding has to be kept by the browser and carried
    // over to the view made later.
    browser.Bind(u"onLogin", [](const JsonMemberList*, void* count) { ++*static_cast<int*>(count); }, &reached);
    browser.Show();
    browser.LoadURL(u"https://a.example/");
    Manager().Update();
    // A failed creation adds nothing to the engine's list, so the one entry is the status view.
    // The assertion stops the test before a missing view is used.
    ASSERT_EQ(Core().Views().size(), 1u);
    ScriptedWebView* status = WebView(0);
    EXPECT_TRUE(Manager().HasUnmadeViews());
    EXPECT_NE(LastPage(status).find("Unable to connect to load Overlay."), std::string::npos);

    PageCallsInFrames(status, u"retryLoadingOverlay");
    ASSERT_EQ(Core().Views().size(), 2u) << "the view was not asked for again";
    ScriptedWebView* content = WebView(1);
    // The place in the engine's list and the view index differ here: the content view is made
    // second, as web view 1, but keeps view index 0, which it was given before its creation
    // failed.
    EXPECT_EQ(browser.GetViewIndex(WebBrowser::ContentSlot), 0);
    EXPECT_EQ(LastLoad(content), "https://a.example/");
    EXPECT_FALSE(Manager().HasUnmadeViews());
    Finish(content);
    EXPECT_TRUE(browser.IsPageLoaded());
    EXPECT_TRUE(Shown(content));
    EXPECT_TRUE(status->IsDestroyed());
    // Counts through the pointer given to Bind: exactly one call shows that the function was bound
    // to the new view, and not twice.
    PageCallsInFrames(content, u"onLogin");
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(heard_.lines,
              (std::vector<std::string>{"Visibility true", "FinishedLoading false", "FinishedLoading true"}));
}

TEST_F(WebBrowserTest, ACrashedNavigationBarComesBackInItsPlace)
{
    const auto browser = Framed();
    browser->Show();
    browser->LoadURL(u"https://pay.example/");
    Finish(WebView(1));
    WebView(0)->RaiseCrashed(Engine::TerminationStatus::Killed);
    Manager().Update();
    EXPECT_TRUE(WebView(0)->IsDestroyed());
    const int32_t bar = browser->GetViewIndex(WebBrowser::NavigationBarSlot);
    // The reload shows the loading page below the new bar.
    EXPECT_EQ(browser->GetActiveSlot(), WebBrowser::StatusSlot);
    ScriptedWebView* shownBar = nullptr;
    // The crash brings both a new bar and a new status view, so the last view made need not be the
    // bar. It is recognised by being shown and by the markup of its page.
    for (ScriptedWebView* view : Core().Views()) {
        if (Shown(view) && LastPage(view).find("class=\"browser\"") != std::string::npos) {
            shownBar = view;
        }
    }
    ASSERT_NE(shownBar, nullptr);
    // Indexes 0 to 2 went to the browser's first three views, so a larger one proves that the bar
    // was given a fresh index.
    EXPECT_GT(bar, 2);
    // Its close button closes the browser, once: the bar's functions are not bound twice.
    PageCallsInFrames(shownBar, u"close");
    EXPECT_FALSE(browser->IsVisible());
    EXPECT_EQ(std::count(heard_.lines.begin(), heard_.lines.end(), "ClosedByUser"), 1);
}

TEST_F(WebBrowserTest, ReloadWritesTheParametersIntoTheLastRequestedURL)
{
    struct Case {
        const char16_t* url;
        std::vector<std::pair<const char16_t*, const char16_t*>> parameters;
        const char* reloaded;
    };
    // Names are matched in the address with their case, but among the stored parameters without
    // it. So Token is added beside token, while AUTHTOKEN only changes the value stored for
    // authToken, whose first spelling is kept and found in the address. With a=3 and b=4,
    // "?a=1&b=2" has each value replaced in its place and becomes "?a=3&b=4".
    const Case cases[] = {
        {u"http://a/b?x=1", {}, "http://a/b?x=1"},
        {u"http://a/b", {{u"authToken", u"T"}}, "http://a/b&authToken=T"},
        {u"authToken=1&x", {{u"authToken", u"T"}}, "authToken=1&x&authToken=T"},
        {u"http://a/?authToken=OLD&x=1", {{u"authToken", u"NEW"}}, "http://a/?authToken=NEW&x=1"},
        {u"http://a/OLD?authToken=OLD", {{u"authToken", u"NEW"}}, "http://a/NEW?authToken=NEW"},
        {u"http://a/?authToken=&x=1", {{u"authToken", u"NEW"}}, "http://a/?authToken=&x=1"},
        {u"http://a/?x=1&authToken", {{u"authToken", u"T"}}, "T&authToken"},
        {u"http://a/?token=1", {{u"Token", u"T"}}, "http://a/?token=1&Token=T"},
        // A name stored again in another case replaces the value.
        {u"http://a/?authToken=1", {{u"authToken", u"A"}, {u"AUTHTOKEN", u"B"}}, "http://a/?authToken=B"},
        {u"http://a/?a=1&b=2", {{u"a", u"3"}, {u"b", u"4"}}, "http://a/?a=3&b=4"},
    };
    for (const Case& c : cases) {
        const auto browser = PlainBrowser();
        for (const auto& [name, value] : c.parameters) {
            browser->SetReloadURLParameter(name, value);
        }
        browser->LoadURL(c.url);
        // A plain browser makes only its content view, so the last view is the one of this round's
        // browser.
        Engine::ScriptedWebView* view = Core().LastView();
        // Called before a finish notice arrives: the reload works from the address that was
        // requested, not from one that has loaded.
        browser->Reload();
        EXPECT_EQ(LastLoad(view), c.reloaded) << LastLoad(view);
    }
}

TEST_F(WebBrowserTest, TheNavigationBarsFunctionsActOnTheContentOnceItHasLoaded)
{
    const auto browser = Framed();
    browser->Show();
    const auto call = [this](const char16_t* name) { PageCallsInFrames(WebView(0), name); };
    browser->LoadURL(u"https://pay.example/");
    // Web view 1 is still loading, so the bar's call arrives but is not passed on to the content.
    call(u"back");
    EXPECT_FALSE(Saw(WebView(1)->Calls(), "GoBack"));
    Finish(WebView(1));
    call(u"back");
    call(u"forward");
    call(u"refresh");
    EXPECT_TRUE(Saw(WebView(1)->Calls(), "GoBack"));
    EXPECT_TRUE(Saw(WebView(1)->Calls(), "GoForward"));
    // The bar's refresh uses the engine's own reload of the content view, unlike the retry of the
    // failure page, which loads the address again.
    EXPECT_TRUE(Saw(WebView(1)->Calls(), "Reload false"));
    call(u"close");
    EXPECT_FALSE(browser->IsVisible());
    EXPECT_EQ(heard_.lines.back(), "ClosedByUser");
    // Closing hides the browser first and reports the user's close afterwards, so a ClosedByUser
    // listener finds it already hidden.
    EXPECT_EQ(heard_.lines[heard_.lines.size() - 2], "Visibility false");
}

TEST_F(WebBrowserTest, TheReloadedNavigationBarGetsItsButtonsEnabledAgain)
{
    const auto browser = Framed();
    // Gives the bar's view an object to return for the script "window", so that the call made on
    // it is recorded as an Invoke line.
    WebView(0)->SetScriptResult(u"window", WebView(0)->PageObject(u"window"));
    browser->LoadURL(u"https://pay.example/");
    Finish(WebView(1));
    // Drops what was recorded while the content loaded, so that the Invoke found below must follow
    // from the bar's own finish notice.
    WebView(0)->ClearCalls();
    // The bar's page with working links has loaded; it starts with the buttons disabled.
    Finish(WebView(0));
    EXPECT_TRUE(Saw(WebView(0)->Calls(), "Invoke window.ShowNavButtons [true]"));
}

TEST_F(WebBrowserTest, ShowHideAndDestructionKeepTheManagerInStep)
{
    auto browser = Framed();
    browser->Show();
    // Showing a shown browser or hiding a hidden one is no change, so the listeners get one line
    // for each pair.
    browser->Show();
    browser->Hide();
    browser->Hide();
    EXPECT_EQ(heard_.lines, (std::vector<std::string>{"Visibility true", "Visibility false"}));
    browser->Show();
    EXPECT_TRUE(browser->Bind(u"ping", [](const JsonMemberList*, void*) {}, browser.get()));
    // Destroyed while shown and with a function bound. The last line before this was "Visibility
    // true", so the "Visibility false" checked below comes from the destruction.
    browser.reset();
    EXPECT_TRUE(WebView(0)->IsDestroyed());
    EXPECT_TRUE(WebView(1)->IsDestroyed());
    EXPECT_TRUE(WebView(2)->IsDestroyed());
    // The manager must no longer offer any of the ended views as a target for input.
    EXPECT_EQ(Manager().FindInputTarget(false), nullptr);
    EXPECT_EQ(heard_.lines.back(), "Visibility false");
}

TEST_F(WebBrowserTest, ARectangleIsTakenOnlyWhereItFitsTheWindow)
{
    struct Case {
        const char* name;
        float x, y, width, height;
        int32_t left, top, pixelWidth, pixelHeight;
    };
    // From (0.1, 0.1, 0.8, 0.8): (96, 54, 768, 432) in pixels.
    const Case cases[] = {
        {"all of it", 0.2f, 0.25f, 0.5f, 0.5f, 192, 135, 480, 270},
        {"a place past the right edge keeps the old place", 0.6f, 0.1f, 0.5f, 0.5f, 96, 54, 480, 270},
        {"a place left of the window keeps the old place", -0.1f, 0.1f, 0.5f, 0.5f, 96, 54, 480, 270},
        {"a place at the far edges", 0.5f, 0.5f, 0.5f, 0.5f, 480, 270, 480, 270},
        {"a side of 0 keeps the old size", 0, 0, 0, 0.5f, 0, 0, 768, 432},
        {"the place is judged by the size in force", 0.3f, 0.3f, -1, 0.2f, 96, 54, 768, 432},
    };
    for (const Case& c : cases) {
        const auto browser = PlainBrowser(0.1f, 0.1f, 0.8f, 0.8f);
        browser->SetRectangle(c.x, c.y, c.width, c.height);
        EXPECT_EQ(browser->GetViewXPixels(WebBrowser::ContentSlot), c.left) << c.name;
        EXPECT_EQ(browser->GetViewYPixels(WebBrowser::ContentSlot), c.top) << c.name;
        EXPECT_EQ(browser->GetViewWidthPixels(WebBrowser::ContentSlot), c.pixelWidth) << c.name;
        EXPECT_EQ(browser->GetViewHeightPixels(WebBrowser::ContentSlot), c.pixelHeight) << c.name;
    }

    // The views keep their size until the window's size resizes them.
    const auto browser = PlainBrowser(0.1f, 0.1f, 0.8f, 0.8f);
    ScriptedWebView* content = Core().LastView();
    browser->SetRectangle(0.2f, 0.25f, 0.5f, 0.5f);
    Manager().Update();
    // The browser's pixel getters follow SetRectangle at once, but the web view gets no resize
    // from it, not even in the next update.
    EXPECT_FALSE(Saw(content->Calls(), "Resize 480 270"));
    // The same size as before: setting it is enough to have the views resized in the next update,
    // even if the window has not changed.
    Manager().SetScreenSize(960, 540);
    Manager().Update();
    EXPECT_TRUE(Saw(content->Calls(), "Resize 480 270"));
}

TEST_F(WebBrowserTest, ANavigationBarIsBuiltOrEndedWithItsFlag)
{
    struct Case {
        const char* name;
        bool hadBar, shown, hasBar;
        bool barShown;
    };
    const Case cases[] = {
        {"added to a shown browser", false, true, true, true},
        {"added to a hidden browser", false, false, true, false},
        {"taken from a shown browser", true, true, false, false},
        {"taken from a hidden browser", true, false, false, false},
        {"kept", true, true, true, true},
    };
    for (const Case& c : cases) {
        // Views of earlier rounds stay in the list after their browsers have ended, so positions
        // are counted from here.
        const std::size_t before = Core().Views().size();
        const auto browser = std::make_unique<WebBrowser>(0.1f, 0.1f, 0.8f, 0.8f, c.hadBar, false, false,
                                                          String(u"Bar"), false, false);
        // Without a status view the content is made last, after the bar if there is one. The
        // pointer must be taken now, because an added bar becomes the last view.
        ScriptedWebView* content = Core().LastView();
        if (c.shown) {
            browser->Show();
        }
        browser->SetHasNavigationBar(c.hasBar);
        EXPECT_EQ(browser->HasNavigationBar(), c.hasBar) << c.name;
        // A bar that was there is the browser's first view, an added one its last.
        const std::size_t made = Core().Views().size() - before;
        // Taking a bar away destroys its view but leaves it in the list, so that case still counts
        // 2. For a bar that is kept, 2 also shows that no second one was built.
        EXPECT_EQ(made, c.hadBar || c.hasBar ? 2u : 1u) << c.name;
        ScriptedWebView* bar = c.hadBar ? WebView(before) : Core().LastView();
        EXPECT_EQ(!bar->IsDestroyed(), c.hasBar) << c.name;
        EXPECT_EQ(Shown(bar), c.barShown) << c.name;
        // The content's visibility follows the browser's alone; adding or removing the bar must
        // not change it.
        EXPECT_EQ(Shown(content), c.shown) << c.name;
        if (c.hasBar) {
            EXPECT_NE(LastPage(bar).find("Bar"), std::string::npos) << c.name;
        }
    }

    // An added bar's close button works; a bar taken away no longer holds the pointer.
    const auto browser = PlainBrowser(0.1f, 0.1f, 0.8f, 0.8f);
    browser->Show();
    browser->SetHasNavigationBar(true);
    PageCallsInFrames(Core().LastView(), u"close");
    EXPECT_FALSE(browser->IsVisible());
    browser->Show();
    // The rectangle starts at (96, 54), so (100, 60) lies just inside its corner, where the bar
    // takes the pointer.
    browser->UpdateMouseOver(100, 60);
    EXPECT_EQ(browser->GetMouseTargetViewIndex(), browser->GetViewIndex(WebBrowser::NavigationBarSlot));
    browser->SetHasNavigationBar(false);
    EXPECT_FALSE(browser->IsMouseOver());
    EXPECT_EQ(browser->GetMouseTargetViewIndex(), -1);
}

// The page's address, and addresses that its message quotes, are logged with their query values hidden.
TEST_F(WebBrowserTest, AnAlertOrAConsoleMessageIsLoggedWithoutTheQueryValuesOfItsAddresses)
{
    const auto browser = PlainBrowser();
    // Handed to the manager directly under view index 0, the only view of this browser, with no
    // script run by the engine.
    Manager().OnViewJavaScriptAlert(0, u"https://overlay.example/page?authToken=secret", u"hello");
    EXPECT_TRUE(Logged("OnJavaScriptAlert - URL: https://overlay.example/page?authToken=********, Message: hello"));
    Manager().OnViewJavaScriptAlert(0, u"https://overlay.example/", u"at https://overlay.example/?t=secret");
    EXPECT_TRUE(
        Logged("OnJavaScriptAlert - URL: https://overlay.example/, Message: at https://overlay.example/?t=********"));
    // The hidden value runs on to the end of the address, so ":7:3" goes with it; the line number
    // is still logged from its own argument. The message contains a line break, which is why the
    // whole text is searched instead of single lines.
    Manager().OnViewConsoleMessage(0, u"https://overlay.example/page?authToken=secret", 7,
                                   u"Error: boom\n    at https://overlay.example/page?authToken=secret:7:3");
    EXPECT_NE(log_.Text().find("OnJavaScriptConsoleMessage - Filename: "
                               "https://overlay.example/page?authToken=********, LineNumber: 7, Message: Error: boom\n"
                               "    at https://overlay.example/page?authToken=********"),
              std::string::npos)
        << log_.Text();
    // No view has index 5, so nothing of this alert may be logged; the loop below looks for its
    // message as well as for the hidden values.
    Manager().OnViewJavaScriptAlert(5, u"https://other.example/", u"nobody's");
    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("nobody's"), std::string::npos) << line;
    }
}

// What the listeners of one event heard while one of them removes another's entries.
struct Removal {
    // One letter for each listener call, in the order of the calls.
    std::string heard;
    // Set when the listeners are subscribed, because only there are the event's type and its
    // remove method known. It refers to the browser and must not be called after the browser has
    // ended.
    std::function<void()> removeNoted;
};

// The context of one subscription. The letter tells entries apart that share the same function,
// such as the two of Noted.
struct Tag {
    Removal* removal;
    char letter;
};

template <class Params>
void Noted(Params*, void* tag)
{
    static_cast<Tag*>(tag)->removal->heard += static_cast<Tag*>(tag)->letter;
}

// Does the same as Noted but is a function of its own: listeners are removed by function, so
// removing Noted leaves this one subscribed.
template <class Params>
void AlsoNoted(Params* params, void* tag)
{
    Noted(params, tag);
}

// Notes its letter before it removes, so the trace shows where in the firing the removal took
// place.
template <class Params>
void RemovesNoted(Params* params, void* tag)
{
    Noted(params, tag);
    static_cast<Tag*>(tag)->removal->removeNoted();
}

// The functions hide the event's parameter type, which lets events with different parameter types
// share one table and one loop.
struct EventCase {
    const char* name;
    // Subscribes Noted (a), RemovesNoted (R), Noted again (b) and AlsoNoted (c).
    std::function<void(WebBrowser&, Removal&, std::array<Tag, 4>&)> subscribe;
    std::function<void(WebBrowser&)> removeTheRest;
    std::function<void(WebBrowser&)> fire;
};

template <class Params>
EventCase Event(const char* name, void (WebBrowser::*add)(EventCallback<Params>, void*),
                void (WebBrowser::*remove)(EventCallback<Params>), std::function<void(WebBrowser&)> fire)
{
    return {name,
            [=](WebBrowser& browser, Removal& removal, std::array<Tag, 4>& tags) {
                // Takes out both subscriptions of Noted with a single call, since the method is
                // given the function and not its context.
                removal.removeNoted = [&browser, remove] { (browser.*remove)(&Noted<Params>); };
                (browser.*add)(&Noted<Params>, &tags[0]);
                (browser.*add)(&RemovesNoted<Params>, &tags[1]);
                (browser.*add)(&Noted<Params>, &tags[2]);
                (browser.*add)(&AlsoNoted<Params>, &tags[3]);
            },
            [=](WebBrowser& browser) {
                (browser.*remove)(&RemovesNoted<Params>);
                (browser.*remove)(&AlsoNoted<Params>);
            },
            std::move(fire)};
}

TEST_F(WebBrowserTest, EachEventsListenersMayBeRemovedAlsoWhileItFires)
{
    using B = WebBrowser;
    const EventCase cases[] = {
        Event("GameBroadcasterKBButton", &B::AddGameBroadcasterKBButtonListener,
              &B::RemoveGameBroadcasterKBButtonListener, [](B& b) { b.FireGameBroadcasterKBButton(); }),
        Event("ClosedByUser", &B::AddClosedByUserListener, &B::RemoveClosedByUserListener,
              [](B& b) { b.FireClosedByUser(); }),
        Event("CloseKBButton", &B::AddCloseKBButtonListener, &B::RemoveCloseKBButtonListener,
              [](B& b) { b.FireCloseKBButton(); }),
        Event("TriggerKBButton", &B::AddTriggerKBButtonListener, &B::RemoveTriggerKBButtonListener,
              [](B& b) { b.FireTriggerKBButton(); }),
        Event("ReloadKBButton", &B::AddReloadKBButtonListener, &B::RemoveReloadKBButtonListener,
              [](B& b) { b.FireReloadKBButton(); }),
        Event("FinishedLoading", &B::AddFinishedLoadingListener, &B::RemoveFinishedLoadingListener,
              [](B& b) {
                  B::FinishedLoadingParams params(true);
                  b.FireFinishedLoading(params);
              }),
        Event("VisibilityChanged", &B::AddVisibilityChangedListener, &B::RemoveVisibilityChangedListener,
              [](B& b) {
                  B::VisibilityChangedParams params(true);
                  b.FireVisibilityChanged(params);
              }),
        Event("FileChooserVisibilityChanged", &B::AddFileChooserVisibilityChangedListener,
              &B::RemoveFileChooserVisibilityChangedListener,
              [](B& b) {
                  B::FileChooserVisibilityChangedParams params(true);
                  b.FireFileChooserVisibilityChanged(params);
              }),
    };
    for (const EventCase& c : cases) {
        const auto browser = PlainBrowser();
        Removal removal;
        std::array<Tag, 4> tags = {Tag{&removal, 'a'}, Tag{&removal, 'R'}, Tag{&removal, 'b'}, Tag{&removal, 'c'}};
        c.subscribe(*browser, removal, tags);
        // Both entries of Noted go, the one already called and the one still ahead; none after them is skipped.
        c.fire(*browser);
        // Traced: a is called, R is called and removes a and b, b is passed over, and c is still
        // reached.
        EXPECT_EQ(removal.heard, "aRc") << c.name;
        removal.heard.clear();
        c.fire(*browser);
        // R calls the removal again although no entry of Noted is left; this must change nothing
        // and must not stop c.
        EXPECT_EQ(removal.heard, "Rc") << c.name;
        removal.heard.clear();
        c.removeTheRest(*browser);
        // Firing with no listener left is allowed and calls nobody.
        c.fire(*browser);
        EXPECT_EQ(removal.heard, "") << c.name;
    }
}

// The parameter objects that one listener was called with.
struct ObjectsHeard {
    // Kept only to compare addresses, never to be followed later: a default parameter object need
    // not exist after the firing.
    std::vector<const JsonObjectSerializable*> objects;
    // Written during the call, while the parameter object is certain to exist, so that its content
    // can be checked afterwards.
    std::vector<String> typed;
};

template <class Params>
void RecordsObject(Params* params, void* heard)
{
    static_cast<ObjectsHeard*>(heard)->objects.push_back(params);
    static_cast<ObjectsHeard*>(heard)->typed.push_back(params->ToTypedString());
}

// Subscribes RecordsObject to the event, fires it once without and once with a parameter object, and
// checks what the listener got.
template <class Params>
std::function<void(WebBrowser&)> FiresBoth(const char* name, void (WebBrowser::*add)(EventCallback<Params>, void*),
                                           void (WebBrowser::*fireWith)(Params&), void (WebBrowser::*fireDefault)(),
                                           const char16_t* defaultTyped)
{
    return [=](WebBrowser& browser) {
        ObjectsHeard heard;
        Params given;
        (browser.*add)(&RecordsObject<Params>, &heard);
        (browser.*fireDefault)();
        (browser.*fireWith)(given);
        // Both firings must have arrived before the entries are read by position. The assertion
        // leaves only this function, so the remaining events are still checked.
        ASSERT_EQ(heard.objects.size(), 2u) << name;
        EXPECT_EQ(heard.typed[0], String(defaultTyped)) << name;
        // Firing without an argument must use an object of its own, while the given one must
        // arrive as the very same object and not as a copy.
        EXPECT_NE(heard.objects[0], &given) << name;
        EXPECT_EQ(heard.objects[1], &given) << name;
    };
}

TEST_F(WebBrowserTest, EachEventFiresAGivenParameterObjectOrADefaultOne)
{
    using B = WebBrowser;
    // The fire method is named twice for each event: the parameter types of FiresBoth pick the
    // overload with a parameter object first and the one without second. The default objects carry
    // false as their flag.
    const std::function<void(WebBrowser&)> cases[] = {
        FiresBoth("GameBroadcasterKBButton", &B::AddGameBroadcasterKBButtonListener, &B::FireGameBroadcasterKBButton,
                  &B::FireGameBroadcasterKBButton, u"GameBroadcasterKBButtonParams|{}"),
        FiresBoth("ClosedByUser", &B::AddClosedByUserListener, &B::FireClosedByUser, &B::FireClosedByUser,
                  u"ClosedByUserParams|{}"),
        FiresBoth("CloseKBButton", &B::AddCloseKBButtonListener, &B::FireCloseKBButton, &B::FireCloseKBButton,
                  u"CloseKBButtonParams|{}"),
        FiresBoth("TriggerKBButton", &B::AddTriggerKBButtonListener, &B::FireTriggerKBButton, &B::FireTriggerKBButton,
                  u"TriggerKBButtonParams|{}"),
        FiresBoth("ReloadKBButton", &B::AddReloadKBButtonListener, &B::FireReloadKBButton, &B::FireReloadKBButton,
                  u"ReloadKBButtonParams|{}"),
        FiresBoth("FinishedLoading", &B::AddFinishedLoadingListener, &B::FireFinishedLoading, &B::FireFinishedLoading,
                  u"FinishedLoadingParams|{\"Success\":false}"),
        FiresBoth("VisibilityChanged", &B::AddVisibilityChangedListener, &B::FireVisibilityChanged,
                  &B::FireVisibilityChanged, u"VisibilityChangedParams|{\"Visible\":false}"),
        FiresBoth("FileChooserVisibilityChanged", &B::AddFileChooserVisibilityChangedListener,
                  &B::FireFileChooserVisibilityChanged, &B::FireFileChooserVisibilityChanged,
                  u"FileChooserVisibilityChangedParams|{\"Visible\":false}"),
    };
    for (const auto& firesBoth : cases) {
        // The temporary browser lives until the end of this statement, so each event gets a fresh
        // one without earlier listeners.
        firesBoth(*PlainBrowser());
    }
}

// Uses no fixture, because the parameter objects work without a manager, an engine or a browser.
TEST(WebBrowserEventParams, WriteTheirTypeNameAndFlagAsJson)
{
    struct Case {
        // Held by the base class, so the calls below go through the interface by which the
        // parameters are written.
        std::unique_ptr<JsonObjectSerializable> params;
        const char16_t* typed;
    };
    Case cases[] = {
        {std::make_unique<WebBrowser::GameBroadcasterKBButtonParams>(), u"GameBroadcasterKBButtonParams|{}"},
        {std::make_unique<WebBrowser::ClosedByUserParams>(), u"ClosedByUserParams|{}"},
        {std::make_unique<WebBrowser::CloseKBButtonParams>(), u"CloseKBButtonParams|{}"},
        {std::make_unique<WebBrowser::TriggerKBButtonParams>(), u"TriggerKBButtonParams|{}"},
        {std::make_unique<WebBrowser::ReloadKBButtonParams>(), u"ReloadKBButtonParams|{}"},
        {std::make_unique<WebBrowser::FinishedLoadingParams>(true), u"FinishedLoadingParams|{\"Success\":true}"},
        {std::make_unique<WebBrowser::VisibilityChangedParams>(), u"VisibilityChangedParams|{\"Visible\":false}"},
        {std::make_unique<WebBrowser::FileChooserVisibilityChangedParams>(true),
         u"FileChooserVisibilityChangedParams|{\"Visible\":true}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.params->ToTypedString(), String(c.typed));
        // The parameters are only ever written as text: they offer no JSON object, and reading
        // them back from an empty input reports failure.
        EXPECT_EQ(c.params->ToJsonObject(), nullptr);
        uint32_t offset = 0;
        EXPECT_FALSE(c.params->Deserialize(nullptr, 0, offset));
    }
}

} // namespace
} // namespace NexluminaBootStrapper
