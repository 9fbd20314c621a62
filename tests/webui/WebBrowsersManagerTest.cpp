/*
 * Drives the browsers manager against a scripted engine and checks what comes out. A test makes
 * bare views or whole browsers, lets a page call, a finished load or an ended browser process
 * happen, and steps the manager with Update as the program's frame would. It then compares the
 * calls recorded by the scripted view or core, the lines of the log and the results heard by
 * listeners. The number of updates matters, because a page call needs one to arrive and another to
 * run. The restart tests replace the time source with a manual clock, so pauses pass when the test
 * advances it.
 */
#include "engine/BrowserRestarts.h"
#include "json/JsonMember.h"
#include "platform/ManualClock.h"
#include "platform/RecordingProcessStarter.h"
#include "tests/platform/FakeOpenerPath.h"
#include "tests/webui/ScriptedManagerFixture.h"
#include "webui/EngineListener.h"

#include "support/Printers.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

using Engine::JSArray;
using Engine::WebURL;
using Engine::WebString;

// Every native call that reached it, as "name: JSON text of the parameters" or "name: null".
struct Calls {
    // Has the plain function form that Bind takes; the untyped pointer given to Bind comes back
    // here and is the Calls object to write to.
    static void First(const JsonMemberList* parameters, void* calls) { static_cast<Calls*>(calls)->Note("first", parameters); }
    static void Second(const JsonMemberList* parameters, void* calls)
    {
        static_cast<Calls*>(calls)->Note("second", parameters);
    }
    void Note(const std::string& name, const JsonMemberList* parameters)
    {
        // Stays empty for a null list, so the null case must be told apart by the pointer below
        // and not by the text: an empty list gives "[]", no list gives "null".
        std::u16string text;
        if (parameters) {
            parameters->AppendJsonText(text);
        }
        lines.push_back(name + ": " + (parameters ? Engine::ToUtf8(text) : "null"));
    }
    // One list for both functions, so a comparison with it also checks the order in which the
    // bindings ran.
    std::vector<std::string> lines;
};

// Makes a hidden browser over the whole screen with a content view and neither navigation bar nor
// status view, so it takes up a single view index. The caller owns it, and destroying it takes it
// out of the manager.
std::unique_ptr<WebBrowser> Browser(bool staysOnTop)
{
    return std::make_unique<WebBrowser>(0, 0, 1, 1, false, false, false, String(u"B"), false, staysOnTop);
}

// Hears the loads that the browser finishes, as whether each succeeded.
void HearFinishedLoads(WebBrowser& browser, std::vector<bool>& finished)
{
    // The listener is a captureless lambda and gets the vector through its untyped pointer. The
    // vector is held by address, so it must stay where it is while loads are being reported.
    browser.AddFinishedLoadingListener(
        [](WebBrowser::FinishedLoadingParams* params, void* heard) {
            static_cast<std::vector<bool>*>(heard)->push_back(params->Success);
        },
        &finished);
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class WebBrowsersManagerTest : public ScriptedManagerTest {};

// The input target shows the stacking order from outside: it is the topmost visible browser that
// accepts input. Browsers that stay on top form a group above the normal ones, and within a group
// the one shown later is higher.
TEST_F(WebBrowsersManagerTest, StaysOnTopBrowsersStayAboveBrowsersShownLater)
{
    const auto onTop = Browser(true);
    const auto normal = Browser(false);
    const auto secondOnTop = Browser(true);
    const auto last = Browser(false);
    // The normal browser is shown second and would win by order alone; the group of the first one
    // decides.
    onTop->Show();
    normal->Show();
    EXPECT_EQ(Manager().FindInputTarget(false), onTop.get());
    secondOnTop->Show();
    last->Show();
    EXPECT_EQ(Manager().FindInputTarget(false), secondOnTop.get());
    // The browser stays visible and keeps its place, but the search passes over it to the next one
    // below, which is the first of the group.
    secondOnTop->SetAcceptsInput(false);
    EXPECT_EQ(Manager().FindInputTarget(false), onTop.get());
    // No browser of the upper group is left that is both visible and accepting input, so the
    // search reaches the normal ones, where the one shown last is above the other.
    onTop->Hide();
    EXPECT_EQ(Manager().FindInputTarget(false), last.get());

    // Asking the manager directly for a state that the browser already has is reported in the log.
    Manager().Show(last.get());
    EXPECT_TRUE(Logged("WebBrowsersManager::Show called for a visible web browser!"));
    Manager().Hide(onTop.get());
    EXPECT_TRUE(Logged("WebBrowsersManager::Hide called for a non-visible web browser!"));
}

// Follows a page call from the page to the bound functions: the first update takes it from the
// engine into a queue, and the next one looks up the bindings of that view and runs them.
TEST_F(WebBrowsersManagerTest, APageCallRunsInTheNextFrameOnEveryMatchingBinding)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 1, 1);
    Engine::ScriptedWebView* other = MakeView(0, 0, 1, 1);
    Calls calls;
    // Names are compared without regard to case, and a binding is told apart by view, name and
    // function. The second call repeats the first in all three and is refused although its data
    // pointer differs; another function under the same name is a further binding.
    EXPECT_TRUE(Manager().Bind(0, u"onLoginChange", &Calls::First, &calls));
    EXPECT_FALSE(Manager().Bind(0, u"ONLOGINCHANGE", &Calls::First, nullptr));
    EXPECT_TRUE(Manager().Bind(0, u"onloginchange", &Calls::Second, &calls));
    EXPECT_FALSE(Manager().Bind(7, u"onLoginChange", &Calls::First, &calls));
    EXPECT_TRUE(Logged("WebBrowsersManager::Bind called for a non-existing web view!"));

    // A third spelling of the name, to show that the lookup ignores case too. The call to close
    // has no binding here and so leaves no line.
    PageCalls(view, u"OnLoginChange", u"[{\"a\":1},\"x\",2]");
    PageCalls(view, u"close", u"[]");
    // A function bound on one view is out of reach of another view's page.
    PageCalls(other, u"onLoginChange", u"[]");
    Manager().Update();
    // After one update the call has arrived but has not run, so a native function is not entered
    // while the engine is still delivering.
    EXPECT_TRUE(calls.lines.empty());
    Manager().Update();
    // Both bindings get the same parameters, in the order they were bound. The text is written
    // anew from the parsed list, which is why the object has gained spaces while the array has
    // none.
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"first: [{ \"a\" : 1 },\"x\",2]", "second: [{ \"a\" : 1 },\"x\",2]"}));

    // An empty array is an empty list; text that is no JSON gives no list.
    calls.lines.clear();
    PageCalls(view, u"onLoginChange", u"[]");
    PageCalls(view, u"onLoginChange", u"");
    Manager().Update();
    Manager().Update();
    // The queue is worked off call by call, and within a call binding by binding: both lines of
    // the empty array come before both lines of the empty text.
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"first: []", "second: []", "first: null", "second: null"}));

    calls.lines.clear();
    // The owner is the data pointer that was given to Bind, so one call removes both functions
    // without naming the view or the names.
    Manager().UnbindOwner(&calls);
    PageCalls(view, u"onLoginChange", u"[]");
    Manager().Update();
    Manager().Update();
    EXPECT_TRUE(calls.lines.empty());
}

// A method call counts only if it comes through the object that was installed in the view and
// names one of its methods exactly but for case.
TEST_F(WebBrowsersManagerTest, OnlyTheViewsOwnNativeInterfaceReachesNativeCode)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 1, 1);
    const std::vector<std::string> expected = {"SetCustomMethod nativeInterface.SendFunctionCallToNativeJSON",
                                               "SetCustomMethod nativeInterface.OnPopupMenuItemSelected",
                                               "SetCustomMethod nativeInterface.OnPopupMenuDismissed",
                                               "SetCustomMethod nativeInterface.trace"};
    // Making the view is enough to have the methods installed; no page has been loaded yet.
    for (const std::string& call : expected) {
        EXPECT_TRUE(Saw(view->Calls(), call)) << call;
    }
    Calls calls;
    Manager().Bind(0, u"f", &Calls::First, &calls);
    // Another object of the page, and the calls of an unknown method.
    JSArray arguments;
    arguments.Push(WebString(u"f"));
    arguments.Push(WebString(u"[]"));
    // The forged object has a remote id of its own. Name and arguments are those that would run
    // the bound function, so an empty list of calls shows that the object was what counted.
    const Engine::JSValue forged = view->PageObject(u"forged");
    view->RaiseMethodCall(forged.ToObject().RemoteId(), u"SendFunctionCallToNativeJSON", arguments);
    // Here the object is right and the method name has one letter too many: a name that merely
    // begins like a known one is no match.
    view->RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSONX", arguments);
    Manager().Update();
    Manager().Update();
    EXPECT_TRUE(calls.lines.empty());

    // A page of the view's trusted origin writes a text to the log, never read as a format.
    Manager().SetViewTrustedOrigin(0, u"https://a.example");
    // The origin of this address equals the trusted origin set just before; the path plays no part
    // in it.
    view->SetURL(Engine::WebURL(WebString(u"https://a.example/page")));
    JSArray text;
    text.Push(WebString(u"100% %s %n done"));
    // Upper case still finds the method trace. The text is written during the update that delivers
    // the call, so one update is enough, unlike for a bound function.
    view->RaiseMethodCall(u"nativeInterface", u"TRACE", text);
    Manager().Update();
    EXPECT_TRUE(Logged("100% %s %n done"));
}

// Tests both sides of the limit: after 19 failures the twentieth try succeeds, after 20 failures
// no try is left.
TEST_F(WebBrowsersManagerTest, TheObjectIsMadeInUpToTwentyTries)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 1, 1);
    // The handler that the manager set on its own view is the listener under test. The cast to a
    // reference throws if it is of another type, so the test cannot go on with a wrong one.
    auto& listener = dynamic_cast<WebBrowsersManagerEngine::EngineListener&>(*view->GetJSMethodHandler());
    for (const auto& [failures, made] : {std::pair{19, true}, std::pair{20, false}}) {
        auto* popup = static_cast<Engine::ScriptedWebView*>(Core().CreateWebView(10, 10));
        popup->FailGlobalObjectCreation(failures);
        // When the tries are used up the result is a value that is no object, and the popup is
        // left without a method handler, as if it had never been attached.
        EXPECT_EQ(listener.AttachToWebView(popup, true).IsObject(), made) << failures;
        EXPECT_EQ(popup->GetJSMethodHandler() != nullptr, made) << failures;
        // In popup mode the view gets no other listener.
        EXPECT_EQ(popup->GetLoadListener(), nullptr);
        // Detaching comes before the view is destroyed, and it is also called after an attach that
        // failed.
        listener.DetachFromWebView(popup);
        popup->Destroy();
    }
}

// An exception thrown by a bound function ends that function alone. The binding after it for the
// same call still runs, and the text of the exception goes to the log with the name of the page
// call.
TEST_F(WebBrowsersManagerTest, AFailingNativeFunctionDoesNotEndTheFrame)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 1, 1);
    Calls calls;
    Manager().Bind(0, u"f", [](const JsonMemberList*, void*) { throw RunTimeException(u"bad id"); }, nullptr);
    Manager().Bind(0, u"f", &Calls::First, &calls);
    PageCalls(view, u"f", u"[]");
    Manager().Update();
    Manager().Update();
    EXPECT_EQ(calls.lines, std::vector<std::string>{"first: []"});
    EXPECT_TRUE(Logged("WebBrowsersManager::Update: the page call f failed: bad id"));
}

// The object's name is evaluated as a script in the page first, and the function is then invoked
// on the object that comes back.
TEST_F(WebBrowsersManagerTest, PageFunctionsAreCalledOnTheirObjectWithTheArguments)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 1, 1);
    // These are the answers of the scripted page to the three names; the third is a string, to try
    // a name that does not lead to an object.
    view->SetScriptResult(u"window", view->PageObject(u"window"));
    view->SetScriptResult(u"overlay", view->PageObject(u"overlay"));
    view->SetScriptResult(u"text", WebString(u"not an object"));
    JsonMemberList arguments;
    // Members without a name make the list an array of arguments in this order. The quote inside
    // the text must arrive escaped, as the expected call below shows.
    arguments.Add(new JsonMember(String(), u"a\"b"));
    arguments.Add(new JsonMember(String(), int32_t(3)));
    // An empty object name stands for window, so a global function is called as a method of it.
    Manager().CallJavaScriptFunction(0, String(), u"OnResult", &arguments);
    Manager().CallJavaScriptFunction(0, u"overlay", u"Show", nullptr);
    Manager().CallJavaScriptFunction(0, u"text", u"Show", nullptr);
    Manager().CallJavaScriptFunction(9, u"text", u"Show", nullptr);
    EXPECT_TRUE(Saw(view->Calls(), "Invoke window.OnResult [\"a\\\"b\",3]"));
    EXPECT_TRUE(Saw(view->Calls(), "Invoke overlay.Show []"));
    // Exactly two invocations out of four calls: the name that gave a string and the view that
    // does not exist must not add one.
    EXPECT_EQ(std::count_if(view->Calls().begin(), view->Calls().end(),
                            [](const std::string& call) { return call.rfind("Invoke", 0) == 0; }),
              2);
    EXPECT_TRUE(Logged("WebBrowsersManagerEngine::CallJavaScriptFunction called for a non-existing ViewData entry!"));
}

TEST_F(WebBrowsersManagerTest, ViewsAreLoadedSizedAndShownAsAsked)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 0.5f, 0.5f);
    EXPECT_TRUE(view->IsPaused());
    // A load into a view that is still loading stops the old load first, so the order of the two
    // recorded calls is part of the check.
    view->SetLoading(true);
    view->ClearCalls();
    Manager().LoadURLIntoView(0, u"https://a.example/");
    EXPECT_EQ(view->Calls(), (std::vector<std::string>{"Stop", "LoadURL https://a.example/"}));

    // The same HTML is encoded once: both loads use one address.
    Manager().LoadHTMLIntoView(0, u"<p>hi</p>");
    Manager().LoadHTMLIntoView(0, u"<p>hi</p>");
    // The view still counts as loading, so each load records a stop and then a load. Entries 0 and
    // 1 belong to the address above, 2 and 3 to the first HTML, 4 and 5 to the second, which makes
    // 3 and 5 the two addresses.
    EXPECT_EQ(view->Calls()[3], view->Calls()[5]);
    EXPECT_EQ(LastPage(view), "<p>hi</p>");

    // A view whose page is loading keeps its size until the load has ended.
    Manager().SetViewSize(0, 0, 0, 0.25f, 0.25f);
    // A quarter of the 960 by 540 screen is 240 by 135 pixels. The request is kept while the page
    // loads, and a later update carries it out.
    Manager().Update();
    EXPECT_FALSE(Saw(view->Calls(), "Resize 240 135"));
    view->SetLoading(false);
    Manager().Update();
    EXPECT_TRUE(Saw(view->Calls(), "Resize 240 135"));

    Manager().AddToView(0);
    EXPECT_FALSE(view->IsPaused());
    Manager().RemoveFromView(0);
    EXPECT_TRUE(view->IsPaused());
    Manager().ViewGoBack(0);
    Manager().ViewGoForward(0);
    Manager().ViewReload(0);
    // Compares the last three calls alone, because the list still holds the loads and the resize
    // from above.
    EXPECT_EQ(std::vector<std::string>(view->Calls().end() - 3, view->Calls().end()),
              (std::vector<std::string>{"GoBack", "GoForward", "Reload false"}));
    Manager().SetViewTransparent(0, true);
    EXPECT_TRUE(view->IsTransparent());
    Manager().SetViewTransparent(0, false);
    EXPECT_FALSE(view->IsTransparent());

    Manager().ConstructView(0, 0, 0, 1, 1, false);
    EXPECT_TRUE(Logged("WebBrowsersManagerEngine::ConstructView called for an already constructed ViewData!"));
    Manager().DestroyView(0);
    EXPECT_TRUE(view->IsDestroyed());
    // After its destruction the view index must be refused by each of these operations. The name
    // is part of the expected log line, so a line left by one operation cannot pass for another.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"DestroyView", [this] { Manager().DestroyView(0); }},
        {"AddToView", [this] { Manager().AddToView(0); }},
        {"RemoveFromView", [this] { Manager().RemoveFromView(0); }},
        {"SetViewSize", [this] { Manager().SetViewSize(0, 0, 0, 1, 1); }},
        {"LoadURLIntoView", [this] { Manager().LoadURLIntoView(0, u"x"); }},
        {"SetViewTransparent", [this] { Manager().SetViewTransparent(0, true); }},
        {"ViewGoBack", [this] { Manager().ViewGoBack(0); }},
        {"ViewGoForward", [this] { Manager().ViewGoForward(0); }},
        {"ViewReload", [this] { Manager().ViewReload(0); }},
    };
    for (const auto& [name, operation] : operations) {
        operation();
        EXPECT_TRUE(Logged(std::string("WebBrowsersManagerEngine::") + name + " called for a non-existing ViewData entry!"))
            << name;
    }
}

// A browser whose views the engine cannot make (its browser will not start): the log says so once,
// the page that was to be loaded fails, and the calls that follow, however many, are refused in a
// few lines.
TEST_F(WebBrowsersManagerTest, AViewTheEngineCannotMakeIsOneStateWhoseCallsAreRefusedQuietly)
{
    // Must be set before the browser is built, because the constructor already asks for the views:
    // the unmade state is checked before the browser is shown.
    Core().FailCreateWebView(true);
    auto browser = PlainBrowser();
    std::vector<bool> finished;
    HearFinishedLoads(*browser, finished);
    EXPECT_TRUE(Manager().HasUnmadeViews());
    browser->Show();
    browser->LoadURL(u"https://h.example/page");
    // 50 frames with 100 rounds of two calls make 10,000 refused calls, against a limit of fewer
    // than 40 lines for the whole log.
    for (int frame = 0; frame < 50; ++frame) {
        for (int call = 0; call < 100; ++call) {
            browser->CallJavaScriptFunction(String(), u"f", nullptr);
            Manager().AddToView(0);
        }
        Manager().Update();
    }
    EXPECT_EQ(finished, std::vector<bool>{false});
    const auto lines = log_.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "WebBrowsersManagerEngine::ConstructView: the engine made no web view for view 0"),
              1);
    EXPECT_TRUE(Logged("WebBrowsersManagerEngine::CallJavaScriptFunction refused: view 0 could not be made"));
    EXPECT_LT(lines.size(), 40u) << log_.Text();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("non-existing ViewData") != std::string::npos; }),
              0);

    // Its end is no error, and the state goes with it.
    browser.reset();
    EXPECT_FALSE(Manager().HasUnmadeViews());
    const auto after = log_.Lines();
    // Cuts off the lines that were there before the browser was destroyed, so the checks below see
    // what its end wrote and nothing older.
    const std::vector<std::string> ending(after.begin() + std::ptrdiff_t(lines.size()), after.end());
    EXPECT_TRUE(Saw(ending, "WebBrowsersManagerEngine::DestroyView--------------ViewIndex : (0)"));
    EXPECT_TRUE(std::none_of(ending.begin(), ending.end(), [](const std::string& line) {
        return line.find("non-existing ViewData") != std::string::npos;
    })) << log_.Text();
}

// The browser ends after it worked a minute with the views of two browsers, and ends again at every
// start: the five views share one series of four starts, the first at once, whose pauses pass across frames of 1/30 s on the
// program's clock while every frame is updated and drawn and nothing sleeps. Once the starts are
// spent the views are unmade and both pages fail; no frame took a view for a missing one.
TEST_F(WebBrowsersManagerTest, ABrowserThatEndsAtEveryStartIsStartedInOneSeriesForAllViewsAcrossFrames)
{
    // Declared before the browsers, so it is destroyed after them and they read the manual time
    // throughout their lives.
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    // This browser has a content and a status view, the next one a navigation bar as well, which
    // makes the five views.
    WebBrowser overlay(0, 0, 1, 1, false, false, true, String(u"Overlay"), true, true);
    WebBrowser payments(0.1f, 0.1f, 0.8f, 0.8f, true, true, true, String(u"Payments"), false, true);
    std::vector<bool> finished;
    for (WebBrowser* browser : {&overlay, &payments}) {
        HearFinishedLoads(*browser, finished);
        browser->Show();
    }
    overlay.LoadURL(u"https://a.example/");
    payments.LoadURL(u"https://pay.example/");
    // Having run this long, the browser counts as one that worked, so its end opens a fresh series
    // whose first start has no pause.
    clock.Advance(Engine::BrowserRestarts::workedSeconds);
    // Far more than the series allows, so no start in this test can succeed.
    Core().EndNextBrowserStarts(1000);
    Core().EndBrowser();
    const double ended = clock.NowSeconds();

    constexpr double frame = 1.0 / 30;
    // Adds up the frames beside the clock. If the manager waited by moving the clock itself, the
    // two would drift apart.
    double framesTime = ended;
    std::vector<double> starts;
    // The first round runs unconditionally, since it is the update in it that notices the end;
    // before that no start is under way. The cap of 300 frames, ten seconds of clock time, keeps a
    // series that never ends from hanging the test.
    for (int frames = 0; frames == 0 || (Core().StartsBrowser() && frames < 300); ++frames) {
        const auto before = std::count(Core().Calls().begin(), Core().Calls().end(), "StartBrowser");
        Manager().Update();
        Frame();
        const auto after = std::count(Core().Calls().begin(), Core().Calls().end(), "StartBrowser");
        // Enters the current time once for each start recorded during the frame, so two starts in
        // one frame would show up as two equal times, and a frame without a start adds nothing.
        starts.insert(starts.end(), std::size_t(after - before), clock.NowSeconds());
        clock.Advance(frame);
        framesTime += frame;
    }
    // Stops the test on a wrong count, since the checks below index into the list.
    ASSERT_EQ(starts.size(), 4u) << testing::PrintToString(starts);
    EXPECT_EQ(starts[0], ended);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // The pauses are 0.1, 0.2 and 0.4 seconds for i of 1, 2 and 3. A start happens in the
        // first frame after its pause is over, so it may be late by less than one frame; the tiny
        // allowance covers rounding in the added frame times.
        const double pause = 0.1 * double(1 << (i - 1));
        EXPECT_GE(starts[i] - starts[i - 1], pause - 1e-9) << i;
        EXPECT_LT(starts[i] - starts[i - 1], pause + frame) << i;
    }
    // Both values come from adding the same frame length to the same beginning, so they can be
    // compared for plain equality.
    EXPECT_EQ(clock.NowSeconds(), framesTime) << "the main thread slept";

    // One more update after the last start was spent; then each page has failed exactly once.
    Manager().Update();
    EXPECT_TRUE(Manager().HasUnmadeViews());
    EXPECT_EQ(finished, (std::vector<bool>{false, false}));
    // The five views were numbered 0 to 4 when the browsers were built, so this line concerns an
    // index given out after them.
    EXPECT_TRUE(Logged("WebBrowsersManagerEngine::Update: the engine made no web view for view 5"));
    EXPECT_EQ(log_.Text().find("non-existing ViewData"), std::string::npos) << log_.Text();
}

// The browser ends in the frame after it made the overlay's views, every time: it is started again
// three times, each after a doubled pause that passes across frames, so that the one that ended
// first is the first of a series of four; then the crash notices start no browser, the page fails,
// and no later frame asks for the views. A retry asks again, and the browser is started at once.
TEST_F(WebBrowsersManagerTest, ABrowserThatEndsSoonAfterEachViewIsStartedInOneSeriesThenOnlyARetryStartsIt)
{
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    WebBrowser overlay(0, 0, 1, 1, false, false, true, String(u"Overlay"), true, true);
    std::vector<bool> finished;
    HearFinishedLoads(overlay, finished);
    overlay.Show();
    overlay.LoadURL(u"https://a.example/");
    const auto startsSoFar = [this] { return std::count(Core().Calls().begin(), Core().Calls().end(), "StartBrowser"); };
    // Destroyed views stay in the core's list, so they have to be left out. A count above zero
    // means that the browser running now has made views.
    const auto liveViews = [this] {
        const std::vector<Engine::ScriptedWebView*> views = Core().Views();
        return std::count_if(views.begin(), views.end(),
                             [](const Engine::ScriptedWebView* view) { return !view->IsDestroyed(); });
    };

    constexpr double frame = 1.0 / 30;
    std::vector<double> ends;
    std::vector<double> starts;
    for (int frames = 0; frames < 300; ++frames) {
        const auto before = startsSoFar();
        // The browser is ended before the update, in the frame after its views appeared, so it
        // never works long enough to begin a new series.
        if (liveViews() > 0) {
            ends.push_back(clock.NowSeconds());
            Core().EndBrowser();
        }
        Manager().Update();
        Frame();
        if (startsSoFar() > before) {
            starts.push_back(clock.NowSeconds());
        }
        clock.Advance(frame);
    }
    // Four ends but three starts: the browser that ended first was running before the loop and
    // counts as the first of the series, and the fourth end is followed by no start.
    ASSERT_EQ(ends.size(), 4u) << testing::PrintToString(ends);
    ASSERT_EQ(starts.size(), 3u) << testing::PrintToString(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // The pauses are the first one times 1, 2 and 4, measured from the end before it. Unlike
        // after a browser that worked, there is no start at once, and the upper limit leaves two
        // frames.
        const double pause = Engine::BrowserRestarts::firstPauseSeconds * double(1 << i);
        EXPECT_GE(starts[i] - ends[i], pause - 1e-9) << i;
        EXPECT_LT(starts[i] - ends[i], pause + 2 * frame) << i;
    }
    EXPECT_FALSE(Core().StartsBrowser());
    EXPECT_TRUE(Manager().HasUnmadeViews());
    // How many failures are reported is left open; what matters is that the last word was a
    // failure.
    EXPECT_FALSE(finished.empty());
    EXPECT_FALSE(finished.back());

    // The status page's retry reloads: the views are asked for again, and made on a new browser.
    overlay.Reload();
    Manager().Update();
    // The three starts of the loop and one more. The clock has not moved since the reload, so the
    // new start came without a pause.
    EXPECT_EQ(startsSoFar(), 4);
    EXPECT_FALSE(Manager().HasUnmadeViews());
}

// Once the series of starts is spent for the views of two browsers, the window's retry asks for
// every view again: a new series begins with a start at once, the browser that loaded a page loads
// it again, and the one that loaded none gets its views; a retry while every view is made asks the
// engine for nothing.
TEST_F(WebBrowsersManagerTest, TheRetryOnceTheStartsAreSpentAsksForEveryUnmadeViewInANewSeries)
{
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    WebBrowser overlay(0, 0, 1, 1, false, false, true, String(u"Overlay"), true, true);
    // This browser is neither shown nor given a page, so its views must come back through the
    // retry without a load to bring them.
    WebBrowser payments(0.1f, 0.1f, 0.8f, 0.8f, true, true, true, String(u"Payments"), false, true);
    overlay.Show();
    overlay.LoadURL(u"https://a.example/");
    clock.Advance(Engine::BrowserRestarts::workedSeconds);
    Core().EndNextBrowserStarts(1000);
    Core().EndBrowser();
    // Runs until the series is spent; the first round must run before the state is asked, because
    // the end is noticed in an update.
    for (int frames = 0; frames == 0 || (Core().StartsBrowser() && frames < 300); ++frames) {
        Manager().Update();
        clock.Advance(1.0 / 30);
    }
    Manager().Update();
    ASSERT_TRUE(Manager().HasUnmadeViews());
    const auto starts = [this] { return std::count(Core().Calls().begin(), Core().Calls().end(), "StartBrowser"); };
    const auto spent = starts();
    // The core's list keeps growing, so the views from this position on are those made after the
    // retry.
    const std::size_t made = Core().Views().size();

    // Lets the next start succeed. Without this the retry would begin another series that fails
    // like the first.
    Core().EndNextBrowserStarts(0);
    Manager().RetryUnmadeViews();
    Manager().Update();
    EXPECT_EQ(starts(), spent + 1);
    EXPECT_FALSE(Manager().HasUnmadeViews());
    const std::vector<Engine::ScriptedWebView*> views = Core().Views();
    std::vector<std::string> loads;
    // Gathers what the new views were told to load, passing over destroyed ones and those without
    // a load.
    for (std::size_t i = made; i < views.size(); ++i) {
        if (!views[i]->IsDestroyed() && !LastLoad(views[i]).empty()) {
            loads.push_back(LastLoad(views[i]));
        }
    }
    // Looks for the page among the loads and does not compare the whole list, as other views may
    // load pages of their own.
    EXPECT_NE(std::find(loads.begin(), loads.end(), "https://a.example/"), loads.end()) << testing::PrintToString(loads);
    for (const WebBrowser* browser : {&overlay, &payments}) {
        for (const WebBrowser::Slot slot : {WebBrowser::ContentSlot, WebBrowser::StatusSlot}) {
            EXPECT_FALSE(Manager().IsUnmadeView(browser->GetViewIndex(slot))) << slot;
        }
    }

    // With no unmade view left, the number of calls to the engine must stay as it is.
    const std::size_t calls = Core().Calls().size();
    Manager().RetryUnmadeViews();
    EXPECT_EQ(Core().Calls().size(), calls);
}

// The browser ends after it worked a minute with the overlay's view, and the browser started again
// refuses the view: starting it again is no use, so the view is not asked for in later frames, its
// page fails, and the window is told that a view is unmade.
TEST_F(WebBrowsersManagerTest, AViewRefusedByTheBrowserStartedAgainEndsTheStarts)
{
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    WebBrowser overlay(0, 0, 1, 1, false, false, true, String(u"Overlay"), true, true);
    std::vector<bool> finished;
    HearFinishedLoads(overlay, finished);
    overlay.Show();
    overlay.LoadURL(u"https://a.example/");
    clock.Advance(Engine::BrowserRestarts::workedSeconds);
    // Set before the browser ends, so the view is refused by the browser that is started in its
    // place and not by the one that worked.
    Core().FailCreateWebView(true);
    Core().EndBrowser();
    const auto asked = [this] {
        return std::count_if(Core().Calls().begin(), Core().Calls().end(),
                             [](const std::string& call) { return call.starts_with("CreateWebView"); });
    };
    Manager().Update();
    // The first update starts the browser and has its request refused; this count is what the next
    // second of frames must not exceed.
    const auto askedOnce = asked();
    for (int frames = 0; frames < 30; ++frames) {
        clock.Advance(1.0 / 30);
        Manager().Update();
        Frame();
    }
    EXPECT_EQ(asked(), askedOnce) << "asked for again";
    EXPECT_FALSE(Core().StartsBrowser());
    EXPECT_TRUE(Manager().HasUnmadeViews());
    EXPECT_EQ(finished, (std::vector<bool>{false}));
}

// The browser ends after it worked a minute with the overlay's view, and its first start ends too. What is asked
// of the views during the pause (a new page, a new window size, a browser shown) reaches the views
// made on the browser started after it, and the page calls the function bound before.
TEST_F(WebBrowsersManagerTest, TheViewsAskedForWhileTheBrowserStartsAgainAreMadeOnItAsAsked)
{
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    WebBrowser overlay(0, 0, 1, 1, false, false, true, String(u"Overlay"), true, true);
    overlay.SetTrustedSite(u"https://a.example/");
    Calls calls;
    overlay.Bind(u"onLogin", &Calls::First, &calls);
    overlay.Show();
    overlay.LoadURL(u"https://a.example/");
    // Finishes the first page, so the overlay was in its loaded state when the browser ended; the
    // status view must come back in front for the new page.
    WebView(0)->RaiseFinishLoadingFrame(1, true, WebURL(u"https://a.example/"));
    Manager().Update();
    ASSERT_TRUE(overlay.IsPageLoaded());
    clock.Advance(Engine::BrowserRestarts::workedSeconds);
    // The start made at once by the next update ends too, which puts the manager into the first
    // pause of 0.1 seconds. The second start is allowed to hold.
    Core().EndNextBrowserStarts(1);
    Core().EndBrowser();
    Manager().Update();
    const std::size_t made = Core().Views().size();

    // From here to the load of the second browser there is no engine view to act on; each request
    // has to be remembered and applied when the views are made.
    overlay.LoadURL(u"https://a.example/next");
    Manager().SetScreenSize(1280, 720);
    WebBrowser payments(0.1f, 0.1f, 0.8f, 0.8f, true, true, true, String(u"Payments"), false, true);
    payments.Show();
    payments.LoadURL(u"https://pay.example/");
    // 0.05 seconds lie within the pause of 0.1, and the further 0.06 make 0.11, just past it.
    clock.Advance(0.05);
    Manager().Update();
    EXPECT_EQ(Core().Views().size(), made) << "made during the pause";
    clock.Advance(0.06);
    Manager().Update();
    // The start that ended and the one that held: the second browser, built during the pause, did
    // not cause a start of its own.
    EXPECT_EQ(std::count(Core().Calls().begin(), Core().Calls().end(), "StartBrowser"), 2);
    EXPECT_FALSE(Core().StartsBrowser());
    EXPECT_FALSE(Manager().HasUnmadeViews());

    // Finds the live engine view behind a slot by comparing view indexes, since the pointers from
    // before the restart belong to destroyed views.
    const auto madeFor = [this](const WebBrowser& browser, WebBrowser::Slot slot) -> Engine::ScriptedWebView* {
        for (Engine::ScriptedWebView* view : Core().Views()) {
            if (!view->IsDestroyed() && Manager().FindViewIndexByWebView(view) == browser.GetViewIndex(slot)) {
                return view;
            }
        }
        return nullptr;
    };
    Engine::ScriptedWebView* content = madeFor(overlay, WebBrowser::ContentSlot);
    Engine::ScriptedWebView* status = madeFor(overlay, WebBrowser::StatusSlot);
    ASSERT_TRUE(content && status);
    EXPECT_EQ(LastLoad(content), "https://a.example/next");
    // The overlay covers the whole screen, so its content view has the size set during the pause
    // and not the 960 by 540 it was first made with.
    EXPECT_EQ(std::make_pair(content->Width(), content->Height()), std::make_pair(1280, 720));
    // The site was given with a slash at its end; the page receives the origin without it.
    EXPECT_TRUE(Saw(content->Calls(), "SetProperty nativeInterface.trustedOrigin \"https://a.example\""));
    EXPECT_NE(LastPage(status).find("Loading Overlay"), std::string::npos);
    // While the page loads, the status view runs and the content view is paused; they change
    // places once the load has finished.
    EXPECT_FALSE(status->IsPaused());
    EXPECT_TRUE(content->IsPaused());
    for (const WebBrowser::Slot slot : {WebBrowser::NavigationBarSlot, WebBrowser::ContentSlot, WebBrowser::StatusSlot}) {
        Engine::ScriptedWebView* view = madeFor(payments, slot);
        ASSERT_NE(view, nullptr) << slot;
        // The content view alone is paused, as its page has not finished; the navigation bar and
        // the status view are on show.
        EXPECT_EQ(view->IsPaused(), slot == WebBrowser::ContentSlot) << slot;
    }
    EXPECT_EQ(LastLoad(madeFor(payments, WebBrowser::ContentSlot)), "https://pay.example/");
    EXPECT_NE(LastPage(madeFor(payments, WebBrowser::NavigationBarSlot)).find("Payments"), std::string::npos);

    content->RaiseFinishLoadingFrame(1, true, WebURL(u"https://a.example/next"));
    Manager().Update();
    EXPECT_TRUE(overlay.IsPageLoaded());
    EXPECT_FALSE(content->IsPaused());
    // The call comes from the new view, whose index the binding made before the restart must still
    // match.
    PageCalls(content, u"onLogin", u"[]");
    Manager().Update();
    Manager().Update();
    EXPECT_EQ(calls.lines, std::vector<std::string>{"first: []"});
}

TEST_F(WebBrowsersManagerTest, ScreenSizeAndFractions)
{
    // A size with a zero in either direction is refused as a whole: the valid 600 is not taken
    // over, and 960 by 540 stays.
    Manager().SetScreenSize(0, 600);
    Manager().SetScreenSize(600, 0);
    EXPECT_EQ(Manager().GetScreenWidth(), 960);
    EXPECT_EQ(Manager().GetScreenHeight(), 540);
    EXPECT_EQ(Manager().FractionToPixelsX(0.5f), 480);
    EXPECT_FLOAT_EQ(Manager().PixelsToFractionX(96), 0.1f);
    Manager().SetScreenSize(959, 540);
    // Half of 959 is 479.5, and the fraction of a pixel is dropped, not rounded up. The way back
    // divides by the same width, so 959 pixels give exactly 1.
    EXPECT_EQ(Manager().FractionToPixelsX(0.5f), 479);
    EXPECT_FLOAT_EQ(Manager().PixelsToFractionX(959), 1.0f);
    EXPECT_FLOAT_EQ(Manager().PixelsToFractionY(54), 0.1f);
}

TEST_F(WebBrowsersManagerTest, QueriesFollowTheBrowsersTheirVisibilityAndTheirInput)
{
    EXPECT_TRUE(WebBrowsersManager::HasInstance());
    EXPECT_FALSE(Manager().HasVisibleBrowsers());
    EXPECT_FALSE(Manager().HasInputTarget());
    EXPECT_FALSE(Manager().HasBrowserForView(0));

    // Views 0 (content) of the first, 1 (navigation bar), 2 (content) and 3 (status) of the second.
    auto first = Browser(false);
    // Indexes are given out in the order of construction, and within a browser as navigation bar,
    // content, status.
    auto second = std::make_unique<WebBrowser>(0.1f, 0.1f, 0.8f, 0.8f, true, false, true, String(u"S"), false, false);
    struct Step {
        const char* name;
        std::function<void()> change;
        bool visible, inputTarget;
    };
    // The steps build on one another, so their order cannot be changed. They keep visibility and
    // input apart: a browser that takes no input is still visible but is no target.
    const Step steps[] = {
        {"registered, all hidden", [] {}, false, false},
        {"one shown", [&] { first->Show(); }, true, true},
        {"it takes no input", [&] { first->SetAcceptsInput(false); }, true, false},
        {"another shown that takes input", [&] { second->Show(); }, true, true},
        {"that one hidden again", [&] { second->Hide(); }, true, false},
        {"the first takes input again", [&] { first->SetAcceptsInput(true); }, true, true},
        {"the first hidden", [&] { first->Hide(); }, false, false},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(Manager().HasVisibleBrowsers(), step.visible) << step.name;
        EXPECT_EQ(Manager().HasInputTarget(), step.inputTarget) << step.name;
    }
    for (const int32_t view : {0, 1, 2, 3}) {
        EXPECT_TRUE(Manager().HasBrowserForView(view)) << view;
    }
    EXPECT_FALSE(Manager().HasBrowserForView(4));
    // Destroying the browser takes its views out of the lookup.
    second.reset();
    EXPECT_FALSE(Manager().HasBrowserForView(2));

    // Goes through the browser and not straight to its view, so the browser remembers the address
    // as the last one requested.
    Manager().LoadURLIntoBrowser(first.get(), u"https://a.example/page");
    EXPECT_EQ(first->GetLastRequestedURL(), String(u"https://a.example/page"));
    EXPECT_EQ(LastLoad(WebView(0)), "https://a.example/page");
}

TEST_F(WebBrowsersManagerTest, TheBaseCallsAPageFunctionThroughAJavaScriptAddressThatRunsAsScriptInThePage)
{
    Engine::ScriptedWebView* view = MakeView(0, 0, 1, 1);
    // The script that the page ran last.
    const auto lastScript = [view] {
        // Searches from the newest call backwards and gives an empty text if the page has run no
        // script, which would fail the comparison in the cases below.
        const std::string prefix = "ExecuteJavascript ";
        for (auto call = view->Calls().rbegin(); call != view->Calls().rend(); ++call) {
            if (call->rfind(prefix, 0) == 0) {
                return call->substr(prefix.size());
            }
        }
        return std::string();
    };
    struct Case {
        const char* name;
        const char16_t* object;
        std::vector<JsonMember*> arguments;
        std::string script;
    };
    // Each case ends as source text in the page, so the expected script is compared letter by
    // letter. If the address were decoded without protecting the percent sign, "100%41" would
    // arrive as "100A".
    const Case cases[] = {
        {"a global function without arguments", u"", {}, "f()"},
        {"a function of an object", u"overlay", {new JsonMember(String(), true), new JsonMember(String(), int32_t(5))},
         "overlay.f(true, 5)"},
        // A string stays one literal: its quotes and backslashes escaped, its "%" kept from decoding.
        {"texts", u"", {new JsonMember(String(), u"say \"hi\""), new JsonMember(String(), u"a\\b 100%41")},
         R"(f("say \"hi\"", "a\\b 100%41"))"},
        {"an injection attempt", u"", {new JsonMember(String(), u"\");alert(1);(\"")}, R"(f("\");alert(1);(\""))"},
    };
    for (const Case& c : cases) {
        JsonMemberList arguments;
        for (JsonMember* argument : c.arguments) {
            arguments.Add(argument);
        }
        // The qualified name skips the engine's override, which invokes functions on objects, and
        // runs the base version that writes the call as a script.
        Manager().WebBrowsersManager::CallJavaScriptFunction(0, c.object, u"f", &arguments);
        EXPECT_EQ(lastScript(), c.script) << c.name;
    }
    Manager().WebBrowsersManager::CallJavaScriptFunction(0, u"", u"g", nullptr);
    EXPECT_EQ(lastScript(), "g()");
    EXPECT_EQ(LastLoad(view), "") << "a javascript: address is never loaded";
}

// The call is found by its marker, wherever it stands in the address. The name runs to the next
// dash, and the rest is percent-decoded and read as the JSON text of the parameters.
TEST_F(WebBrowsersManagerTest, AJsCallAddressQueuesThePageCallItNames)
{
    MakeView(0, 0, 1, 1);
    Calls calls;
    Manager().Bind(0, u"onLogin", &Calls::First, &calls);
    struct Case {
        const char16_t* url;
        bool handled;
        std::vector<std::string> lines;
    };
    // In the first case the rest decodes to ["a", 1] and is printed without the space. In the
    // second, the dash in x-y belongs to the parameters, because only the first dash after the
    // name divides. An unbound name still counts as handled; an address without the marker does
    // not.
    const Case cases[] = {
        {u"app://page/js-call-onLogin-[%22a%22,%201]", true, {"first: [\"a\",1]"}},
        {u"js-call-onLogin-[%22x-y%20z%22]", true, {"first: [\"x-y z\"]"}},
        // Without a dash the whole rest is the name, and no parameter text is no list.
        {u"js-call-onLogin", true, {"first: null"}},
        {u"js-call-onLogin-", true, {"first: null"}},
        {u"js-call-other-[]", true, {}},
        {u"https://page/onLogin-[]", false, {}},
    };
    const NativeCallSource topDocument{1, true, String(u"null")};
    for (const Case& c : cases) {
        calls.lines.clear();
        EXPECT_EQ(Manager().HandleJsCallURL(0, c.url, topDocument), c.handled)
            << Engine::ToUtf8(std::u16string_view(c.url));
        // One update is enough here: the address puts its call straight into the queue, without
        // the delivery by the engine that a call from the page needs first.
        Manager().Update();
        EXPECT_EQ(calls.lines, c.lines) << Engine::ToUtf8(std::u16string_view(c.url));
    }
    // Such an address from a frame is a frame's call, and is refused like any other.
    calls.lines.clear();
    // The result is still true, so the address is not followed as a link, but the call behind it
    // does not reach the bound function.
    EXPECT_TRUE(Manager().HandleJsCallURL(0, u"js-call-onLogin-[]", NativeCallSource{2, false, String(u"null")}));
    Manager().Update();
    EXPECT_TRUE(calls.lines.empty());
}

TEST_F(WebBrowsersManagerTest, OnlyWebLinksGoToTheSystemBrowser)
{
    // Takes the place of the real starter while the test runs, so the command lines can be read
    // and no browser opens.
    Os::RecordingProcessStarter starter;
    const Os::ScopedProcessStarter install(starter);
    const Testing::FakeOpenerPath path(true);
    Manager().OpenURLInSystemBrowser(u"https://store.example/item?id=1");
    Manager().OpenURLInSystemBrowser(u"file:///etc/passwd");
    Manager().OpenURLInSystemBrowser(u"https://x.example/ && rm -rf ~");
    const auto started = starter.Started();
    // Three addresses but two starts: the file address is turned away before a process is asked
    // for, and the log names it.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], (std::vector<std::string>{path.Opener(), "https://store.example/item?id=1"}));
    EXPECT_EQ(started[0][1], "https://store.example/item?id=1");
    // The whole address, spaces and ampersands included, is a single argument of the opener, so no
    // shell takes it apart into commands.
    EXPECT_EQ(started[1][1], "https://x.example/ && rm -rf ~");
    EXPECT_TRUE(Logged("WebBrowsersManagerEngine::OpenURLInSystemBrowser: not opened: file:///etc/passwd"));
}

TEST_F(WebBrowsersManagerTest, TheBridgeScriptAndTheStyleAreTheSystemsOwn)
{
    const std::string script = Engine::ToUtf8(WebString(WebBrowsersManager::GetNativeBridgeScript().CStr()));
    for (const char* definition : {"function SendFunctionCallToNative(", "function SendCallbackMessage(",
                                   "function receiveMessage(", "function getURLParameter(", "var viewIndex = -1;"}) {
        EXPECT_NE(script.find(definition), std::string::npos) << definition;
    }
    // An HTML parser ends an inline script at the first such tag, even inside a string, so the
    // script must not contain it if it is placed in a page.
    EXPECT_EQ(script.find("</script>"), std::string::npos);
    // Compared as a whole, down to the tab before the closing brace, so any change of the style
    // has to be made here too.
    EXPECT_EQ(WebBrowsersManager::GetTransparentStyleHtml(),
              String(u"<style>body{background-color: transparent;-webkit-user-select: none;overflow: hidden;\t}</style>"));
}

} // namespace
} // namespace NexluminaBootStrapper
