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

bool LoggedCounted(const Os::DebugOutputCapture& log, const std::string& line)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&line](const std::string& logged) {
        return logged == line || logged.starts_with(line + " (");
    });
}

// A frame of another origin writes 90 million characters on the binding, each one that the protocol
// writes as six bytes, and then a call of the view's object with an argument as long; they are read
// past as they come. The top-level document then sends a call too large for the binding, a message
// whose text is short enough to read but too long for a payload, and a call of its own. The browser stays, the view goes on drawing and calling, and
// nothing of the floods is held.
TEST_F(ChromiumTest, APageThatFloodsTheBindingLeavesTheBrowserAndTheViewWorkingAndIsNotHeld)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const uint64_t generation = core_.Generation();
    const Os::DebugOutputCapture log;
    // The call is written around a stand-in for its argument, which no level of its JSON escapes.
    const std::string flood = "__nxEngineSend('\\u0001'.repeat(90e6));"
                              "const call = JSON.stringify({k: 'call', o: " + std::to_string(native_.RemoteId()) +
                              ", m: 'SendFunctionCallToNativeJSON',"
                              "  a: [JSON.stringify('flood'), JSON.stringify(JSON.stringify(['@']))]}).split('@');"
                              "__nxEngineSend(call[0] + 'x'.repeat(90e6) + call[1]);"
                              "parent.postMessage('flooded', '*');";
    Testing::ResetPeakResidentBytes();
    const std::size_t peakBefore = Testing::PeakResidentBytes();
    ASSERT_TRUE(Load("<body style='margin:0'><script>"
                     "window.addEventListener('message', () => {"
                     "  nativeInterface.SendFunctionCallToNativeJSON('large', JSON.stringify(['x'.repeat(5e6)]));"
                     "  __nxEngineSend('x'.repeat(40000));"
                     "  document.body.style.background = '#f00';"
                     "  nativeInterface.trace('after the flood');"
                     "});"
                     "const frame = document.body.appendChild(document.createElement('iframe'));"
                     "frame.src = 'data:text/html,' + encodeURIComponent('<script>' + " + Json(flood).dump() +
                     " + '<\\/script>');"
                     "</script></body>",
                     kFloodHangSeconds));
    ASSERT_TRUE(PumpUntilTrace("after the flood", kFloodHangSeconds));
    const std::size_t grown = Testing::PeakResidentBytes() - peakBefore;

    EXPECT_TRUE(core_.IsRunning());
    EXPECT_EQ(core_.Generation(), generation);
    EXPECT_TRUE(listener_.crashes.empty());
    EXPECT_EQ(log.Text().find("given up"), std::string::npos) << log.Text();
    for (const auto& call : listener_.calls) {
        const std::string function = call.arguments.Size() > 0 ? ToUtf8(call.arguments[0].ToString()) : "";
        EXPECT_TRUE(function != "flood" && function != "large") << function;
    }
    EXPECT_TRUE(LoggedCounted(log, "ChromiumWebCore: a Runtime.bindingCalled message was skipped: it is larger "
                                   "than 64 KiB"))
        << log.Text();
    EXPECT_TRUE(LoggedCounted(log, "ChromiumWebView: a message on the binding from null was skipped: it is larger "
                                   "than 32 KiB"))
        << log.Text();
    EXPECT_LT(grown, kMostGrowth) << grown / (1 << 20) << " MiB";
    EXPECT_TRUE(Pump([&] { return Bitmap() && Bitmap()->PixelAt(100, 50) == 0xFFFF0000; }));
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
