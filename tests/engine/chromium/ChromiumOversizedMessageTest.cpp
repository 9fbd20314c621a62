#include "platform/DebugOutputCapture.h"
#include "tests/engine/chromium/ChromiumTestSupport.h"
#include "tests/support/PeakResidentMemory.h"

#include <algorithm>
#include <string>

namespace NexluminaBootStrapper::Engine {
namespace {

// How much more memory the program may come to hold while pages send what it does not take: the
// bound on one message and what growing to it costs, and what the sanitizers' allocator keeps of
// what was freed (up to 256 MiB). Taken whole, the frame's first message alone is over 500 MiB.
constexpr std::size_t kMostGrowth = std::size_t(384) << 20;
// The browser takes a minute of a core to write the flood out, and far longer on a loaded machine:
// its page gets a hang limit of its own.
constexpr double kFloodHangSeconds = 5 * Testing::hangLimit.count();

// A frame of another origin writes 90 million characters on the binding, each one that the protocol
// writes as six bytes: the message is read past as it comes, and what the page sent is far past its
// share. The view's page is stopped, told in one line and as a failed load; the browser stays, nothing
// of the flood is held, and the view shows and calls on the next page it is given.
TEST_F(ChromiumTest, APageThatFloodsTheBindingHasItsViewStoppedWhileTheBrowserGoesOnAndNothingIsHeld)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const uint64_t generation = core_.Generation();
    const Os::DebugOutputCapture log;
    const std::string flood = "__nxEngineSend('\\u0001'.repeat(90e6));";
    const std::string url = HtmlDataUrl("<body><script>"
                                        "const frame = document.body.appendChild(document.createElement('iframe'));"
                                        "frame.src = 'data:text/html,' + encodeURIComponent('<script>' + " +
                                        Json(flood).dump() + " + '<\\/script>');"
                                        "</script></body>");
    Testing::ResetPeakResidentBytes();
    const std::size_t peakBefore = Testing::PeakResidentBytes();
    view_->LoadURL(WebURL(WebStringFromUtf8(url)));
    ASSERT_TRUE(Pump([&] { return listener_.Saw("Fail main " + url + " -2"); }, kFloodHangSeconds)) << log.Text();
    const std::size_t grown = Testing::PeakResidentBytes() - peakBefore;

    EXPECT_TRUE(core_.IsRunning());
    EXPECT_EQ(core_.Generation(), generation);
    EXPECT_TRUE(listener_.crashes.empty());
    EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("ChromiumWebView: the page of ") &&
                                       line.ends_with(" was stopped: it sent more than 64 MiB in a second");
                            }),
              1)
        << log.Text();
    EXPECT_LT(grown, kMostGrowth) << grown / (1 << 20) << " MiB";

    ASSERT_TRUE(Load("<body style='margin:0;background:#f00'><script>nativeInterface.trace('after the flood');"
                     "</script></body>"));
    EXPECT_TRUE(PumpUntilTrace("after the flood"));
    EXPECT_TRUE(Pump([&] { return Bitmap() && Bitmap()->PixelAt(100, 50) == 0xFFFF0000; }));
    EXPECT_EQ(std::count(listener_.notices.begin(), listener_.notices.end(), "Fail main " + url + " -2"), 1);
}

// The answer to a call that the program waits for is too large to take: the call fails as one
// without an answer, and the next call is answered.
TEST_F(ChromiumTest, ACallWhoseAnswerIsTooLargeGetsNoAnswerAndTheViewGoesOn)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<body></body>"));
    const Os::DebugOutputCapture log;
    EXPECT_TRUE(Evaluate(u"'x'.repeat(20e6)").IsUndefined());
    const auto lines = log.Lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ChromiumWebCore: the answer to Runtime.evaluate was skipped: it is larger than 16 MiB",
                         "ChromiumWebCore: no answer to Runtime.evaluate"}));
    EXPECT_EQ(Evaluate(u"6 * 7").ToInteger(), 42);
    EXPECT_TRUE(core_.IsRunning());
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
