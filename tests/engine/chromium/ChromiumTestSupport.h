#pragma once

#include "engine/BitmapSurface.h"
#include "engine/ChromiumWebCore.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "tests/engine/RecordingListener.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// A clock that jumps a second at every reading ahead of the clock it stands in for, so that the
// engine's time-outs pass at once while the browser itself runs in real time. Given a condition (a
// peer that has done its part), it jumps only once that has held, so that no time-out races it.
class RacingClock final : public Os::TimeSource {
public:
    explicit RacingClock(std::function<bool()> jumpsOnceDone = {})
        : base_(Os::CurrentTimeSource()), done_(std::move(jumpsOnceDone))
    {
    }
    double NowSeconds() override;
    void SleepMilliseconds(uint32_t milliseconds) override;

private:
    Os::TimeSource& base_;
    std::function<bool()> done_;
    double skew_ = 0;
};

// While it lives, the program's clock stands still until the hang limit has passed in real time,
// and from then on jumps a second at each reading: a wait that the browser's word should end is
// ended by that word however slow the machine is, and by its time-out only once the test would call
// it a hang.
class HeldClock {
public:
    HeldClock();

private:
    Os::ManualClock still_;
    const Os::ScopedTimeSource stands_{still_};
    RacingClock racing_;
    const Os::ScopedTimeSource races_{racing_};
};

// Every test of this program shares one core, and so one browser while it lives.
ChromiumWebCore& SharedCore();

// The address the system gives HTML: a base64 data URL of its UTF-16 units.
std::string HtmlDataUrl(const std::string& html);

// Waits until done() or, failing, for at most the given seconds.
bool WaitUntil(const std::function<bool()>& done, double seconds = Testing::hangLimit.count());

// Runs the core until done() or, failing, for at most the given seconds.
bool Pump(ChromiumWebCore& core, const std::function<bool()>& done, double seconds = Testing::hangLimit.count());

// Asks the core for a view once a frame, as the manager does, until it makes one or no longer
// starts its browser again (or for the hang limit); null when it made none.
WebView* CreateWebViewWhenMade(ChromiumWebCore& core, int32_t width, int32_t height);

// Attaches the listener to the view, whose page then calls nativeInterface.trace with the text, and
// runs the core until that call has come (or for the hang limit).
testing::AssertionResult RunTracingPage(ChromiumWebCore& core, WebView& view, RecordingListener& listener,
                                        const std::string& text);

class ChromiumTest : public testing::Test {
protected:
    void TearDown() override;

    // A view with the listener on it and the global object "nativeInterface" with the methods
    // "SendFunctionCallToNativeJSON" and "trace".
    WebView* MakeView(int32_t width, int32_t height);
    // Runs the core until done() or, failing, for at most the given seconds.
    bool Pump(const std::function<bool()>& done, double seconds = Testing::hangLimit.count());
    testing::AssertionResult Load(const std::string& html, double seconds = Testing::hangLimit.count());
    // Runs the script in the document that the view shows now.
    JSValue Evaluate(const WebString& script)
    {
        return view_->ExecuteJavascriptWithResult(script, view_->TopLevelDocument().documentId);
    }
    // The texts given to nativeInterface.trace so far.
    std::vector<std::string> Traces() const;
    testing::AssertionResult PumpUntilTrace(const std::string& text, double seconds = Testing::hangLimit.count());
    BitmapSurface* Bitmap() const { return static_cast<BitmapSurface*>(view_->GetSurface()); }

    ChromiumWebCore& core_ = SharedCore();
    RecordingListener listener_;
    WebView* view_ = nullptr;
    JSObject native_;
};

} // namespace NexluminaBootStrapper::Engine
