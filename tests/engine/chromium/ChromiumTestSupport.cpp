/*
 * Gives the Chromium tests a shared core, page loading and waits that keep the core running.
 * WaitUntil polls a condition in real time, Pump adds a core update before each check, and the
 * helpers for views, loads and traces pass their conditions to Pump. What the page does comes back
 * through the RecordingListener, whose notices and calls those conditions read.
 */
#include "tests/engine/chromium/ChromiumTestSupport.h"

#include "engine/Base64.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Engine {
namespace {

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class SharedBrowser : public testing::Environment {
public:
    void TearDown() override { core.reset(); }
    std::unique_ptr<ChromiumWebCore> core;
};

// Registered during static initialisation, so that the core is destroyed when the tests end and
// not among the static objects. Googletest owns the object.
SharedBrowser* const sharedBrowser =
    static_cast<SharedBrowser*>(testing::AddGlobalTestEnvironment(new SharedBrowser));

} // namespace

double RacingClock::NowSeconds()
{
    // Once the condition has held it is dropped and not asked again, and each reading adds a
    // second. With the base at 10, readings give 10 until the condition holds, then 11, 12 and so
    // on.
    if (done_ && done_()) {
        done_ = {};
    }
    skew_ += done_ ? 0.0 : 1.0;
    return base_.NowSeconds() + skew_;
}

void RacingClock::SleepMilliseconds(uint32_t milliseconds)
{
    // Sleeps in real time, because the clock underneath may stand still, as in HeldClock.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Member order matters: racing_ takes still_ as its base only because stands_ has made it current
// by then. The hang limit is measured on the steady clock, as the program's clock no longer moves.
HeldClock::HeldClock()
    : still_(Os::CurrentTimeSource().NowSeconds()),
      racing_([hang = SteadySeconds() + Testing::hangLimit.count()] { return SteadySeconds() > hang; })
{
}

ChromiumWebCore& SharedCore()
{
    if (!sharedBrowser->core) {
        WebConfig config;
        config.logLevel = LogLevel::None;
        sharedBrowser->core = std::make_unique<ChromiumWebCore>(config);
    }
    return *sharedBrowser->core;
}

std::string HtmlDataUrl(const std::string& html)
{
    const WebString units = WebStringFromUtf8(html);
    std::string bytes;
    // Low byte first, with no byte order mark: '<' becomes 3C 00.
    for (const char16_t unit : units.View()) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return "data:text/html;charset=UTF-16;base64," + Base64Encode(bytes);
}

bool WaitUntil(const std::function<bool()>& done, double seconds)
{
    const double deadline = SteadySeconds() + seconds;
    // The condition comes before the deadline, so it is checked at least once, even with zero
    // seconds.
    while (true) {
        if (done()) {
            return true;
        }
        if (SteadySeconds() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Pump(ChromiumWebCore& core, const std::function<bool()>& done, double seconds)
{
    return WaitUntil(
        [&] {
            core.Update();
            return done();
        },
        seconds);
}

WebView* CreateWebViewWhenMade(ChromiumWebCore& core, int32_t width, int32_t height)
{
    WebView* view = core.CreateWebView(width, height);
    // StartsBrowser is asked first in each round, because a request made after the core has given
    // up would begin a new series of starts.
    if (!view && core.StartsBrowser()) {
        // As the views manager does: asked again only while the core still starts its browser.
        Pump(core, [&] { return !core.StartsBrowser() || (view = core.CreateWebView(width, height)) != nullptr; });
    }
    return view;
}

testing::AssertionResult RunTracingPage(ChromiumWebCore& core, WebView& view, RecordingListener& listener,
                                        const std::string& text)
{
    listener.Attach(&view);
    // The object must exist before the load, since the script calls it as the page loads. The text
    // goes unescaped between single quotes, so it must not contain one.
    view.CreateGlobalJavascriptObject(u"nativeInterface").ToObject().SetCustomMethod(u"trace");
    view.LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl("<script>nativeInterface.trace('" + text + "')</script>"))));
    Pump(core, [&] { return !listener.calls.empty(); });
    if (listener.calls.size() != 1 || listener.calls[0].arguments.Size() != 1 ||
        ToUtf8(listener.calls[0].arguments[0].ToString()) != text) {
        return testing::AssertionFailure() << listener.calls.size() << " calls, not the page's one";
    }
    return testing::AssertionSuccess();
}

void ChromiumTest::TearDown()
{
    if (view_) {
        view_->Destroy();
        core_.Update();
    }
}

WebView* ChromiumTest::MakeView(int32_t width, int32_t height)
{
    view_ = CreateWebViewWhenMade(core_, width, height);
    if (view_) {
        listener_.Attach(view_);
        native_ = view_->CreateGlobalJavascriptObject(u"nativeInterface").ToObject();
        native_.SetCustomMethod(u"SendFunctionCallToNativeJSON");
        native_.SetCustomMethod(u"trace");
    }
    return view_;
}

bool ChromiumTest::Pump(const std::function<bool()>& done, double seconds)
{
    return Engine::Pump(core_, done, seconds);
}

testing::AssertionResult ChromiumTest::Load(const std::string& html, double seconds)
{
    if (!view_) {
        return testing::AssertionFailure() << "no view";
    }
    const std::string url = HtmlDataUrl(html);
    // Only this load's end counts: a test may load the same page into a view before.
    const std::size_t before = listener_.notices.size();
    view_->LoadURL(WebURL(WebStringFromUtf8(url)));
    // Searches from a count and not from a saved iterator, which new notices could invalidate. The
    // address must match in full.
    const auto finished = [&] {
        return std::find(listener_.notices.begin() + std::ptrdiff_t(before), listener_.notices.end(),
                         "Finish main " + url) != listener_.notices.end();
    };
    if (!Pump(finished, seconds)) {
        return testing::AssertionFailure() << "the page did not finish loading";
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> ChromiumTest::Traces() const
{
    std::vector<std::string> traces;
    for (const auto& call : listener_.calls) {
        if (call.method == "trace") {
            traces.push_back(ToUtf8(call.arguments[0].ToString()));
        }
    }
    return traces;
}

testing::AssertionResult ChromiumTest::PumpUntilTrace(const std::string& text, double seconds)
{
    // The text must equal a whole trace, and one recorded before this wait also counts.
    const auto seen = [&] {
        const auto traces = Traces();
        return std::find(traces.begin(), traces.end(), text) != traces.end();
    };
    if (Pump(seen, seconds)) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure() << "no trace \"" << text << "\"; traces:";
    for (const std::string& trace : Traces()) {
        failure << " [" << trace << "]";
    }
    return failure;
}

} // namespace NexluminaBootStrapper::Engine
