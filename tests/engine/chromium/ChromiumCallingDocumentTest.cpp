#include "engine/ChromiumWebView.h"
#include "platform/DebugOutputCapture.h"
#include "tests/engine/chromium/ChromiumTestSupport.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace NexluminaBootStrapper::Engine {
namespace {

// A frame's probe: the objects it was given, the binding written on directly as a forged call of
// the view's object and a forged cursor, then word to its parent of what it saw.
std::string ProbeScript(uint32_t objectId)
{
    return "function probe(label) {"
           "  if (typeof __nxEngineSend === 'function') {"
           "    __nxEngineSend(JSON.stringify({k: 'call', o: " + std::to_string(objectId) +
           ", m: 'SendFunctionCallToNativeJSON', a: [JSON.stringify(label), JSON.stringify('[]')]}));"
           "    __nxEngineSend(JSON.stringify({k: 'cursor', c: 5}));"
           "  }"
           "  parent.postMessage(label + ' ' + typeof nativeInterface, '*');"
           "}";
}

// Frames of every kind write on the binding directly: what they send is dropped, told in a line,
// and only the top-level document's call arrives, saying where it was made.
TEST_F(ChromiumTest, OnlyTheTopLevelDocumentHasTheObjectsAndOnlyItsCallsArrive)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const std::string probe = ProbeScript(native_.RemoteId());
    const Os::DebugOutputCapture log;
    ASSERT_TRUE(Load("<body><script>"
                     "const probe = " + Json(probe).dump() + ";"
                     "let heard = 0;"
                     "window.addEventListener('message', (e) => {"
                     "  nativeInterface.trace(e.data);"
                     "  if (++heard === 3) nativeInterface.trace('all heard');"
                     "});"
                     "const add = () => document.body.appendChild(document.createElement('iframe'));"
                     "const sandboxed = document.createElement('iframe');"
                     "sandboxed.setAttribute('sandbox', 'allow-scripts');"
                     "sandboxed.srcdoc = '<script>' + probe + \"probe('srcdoc')<\\/script>\";"
                     "document.body.appendChild(sandboxed);"
                     "add().src = 'data:text/html,' + encodeURIComponent('<script>' + probe + \"probe('data')<\\/script>\");"
                     "add().contentWindow.eval(probe + \"probe('blank')\");"
                     "nativeInterface.SendFunctionCallToNativeJSON('top', '[]');"
                     "</script></body>"));
    ASSERT_TRUE(PumpUntilTrace("all heard"));
    const auto traces = Traces();
    for (const char* seen : {"srcdoc undefined", "data undefined", "blank undefined"}) {
        EXPECT_NE(std::find(traces.begin(), traces.end(), seen), traces.end()) << seen;
    }

    std::map<std::string, CallingDocument> callers;
    for (const auto& call : listener_.calls) {
        if (call.method == "SendFunctionCallToNativeJSON") {
            callers[ToUtf8(call.arguments[0].ToString())] = call.document;
        }
    }
    ASSERT_EQ(callers.size(), 1u);
    EXPECT_TRUE(callers["top"].isMainFrame);
    // A data URL's document is opaque.
    EXPECT_EQ(ToUtf8(callers["top"].origin), "null");
    EXPECT_NE(callers["top"].frameId, 0);
    EXPECT_EQ(std::count(listener_.cursors.begin(), listener_.cursors.end(), Cursor::Help), 0)
        << "a frame's cursor report is not taken";
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("ChromiumWebView: a message on the binding from a frame of "
                                                        "null was dropped: only the top-level document sends on it");
                            }),
              1)
        << log.Text();
}

TEST_F(ChromiumTest, FramesThatComeAndGoLeaveNothingBehindInTheView)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const auto& view = dynamic_cast<const ChromiumWebView&>(*view_);
    // Frames one after another, each gone before the next comes. (Each costs the browser a round
    // trip between its processes: ten thousand are left to the view's own test of the protocol.)
    ASSERT_TRUE(Load("<body><script>"
                     "window.addEventListener('load', () => setTimeout(() => {"
                     "  for (let i = 0; i < 300; ++i) {"
                     "    document.body.appendChild(document.createElement('iframe')).remove();"
                     "  }"
                     "  nativeInterface.trace('made');"
                     "}, 0));"
                     "</script></body>"));
    ASSERT_TRUE(PumpUntilTrace("made", 200));
    EXPECT_EQ(view.TrackedFrameCount(), 1u);
    EXPECT_EQ(view.TrackedContextCount(), 1u);

    // The frames of a document that the view leaves go with it, though the browser reports no detach.
    ASSERT_TRUE(Load("<body><script>"
                     "for (let i = 0; i < 50; ++i) { document.body.appendChild(document.createElement('iframe')); }"
                     "nativeInterface.trace('fifty');"
                     "</script></body>"));
    ASSERT_TRUE(PumpUntilTrace("fifty"));
    EXPECT_EQ(view.TrackedFrameCount(), 51u);
    ASSERT_TRUE(Load("<body><script>nativeInterface.trace('alone');</script></body>"));
    ASSERT_TRUE(PumpUntilTrace("alone"));
    EXPECT_EQ(view.TrackedFrameCount(), 1u);
    EXPECT_EQ(view.TrackedContextCount(), 1u);
}

// The view goes on to a second document while the engine has not heard of it yet: a script meant
// for the first runs in the first while it is there, and then nowhere, never in the second.
TEST_F(ChromiumTest, AScriptForADocumentThatTheBrowserHasReplacedRunsNowhere)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<script>var who = 'first'; var ran = 0; function bump() { ++ran; }</script>"));
    const int64_t first = view_->TopLevelDocument().documentId;
    ASSERT_NE(first, 0);
    ASSERT_EQ(ToUtf8(Evaluate(u"who").ToString()), "first");

    const std::string second =
        HtmlDataUrl("<script>var who = 'second'; var ran = 0; function bump() { ++ran; }</script>");
    view_->LoadURL(WebURL(WebStringFromUtf8(second)));
    // No update in between: the view still takes the first document for the one it shows.
    JSValue answer;
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    do {
        answer = view_->ExecuteJavascriptWithResult(u"++ran, who", first);
    } while (answer.IsString() && ToUtf8(answer.ToString()) == "first" && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(answer.IsUndefined()) << ToUtf8(answer.ToString());
    // Nor do those that nothing waits for.
    view_->ExecuteJavascript(u"++ran", first);
    view_->CallJavascriptFunction(u"", u"bump", JSArray(), first);

    ASSERT_TRUE(Pump([&] { return listener_.Saw("Finish main " + second); }));
    EXPECT_NE(view_->TopLevelDocument().documentId, first);
    EXPECT_EQ(ToUtf8(Evaluate(u"who").ToString()), "second");
    EXPECT_EQ(Evaluate(u"ran").ToInteger(), 0) << "a script for the first document ran in the second";
    EXPECT_TRUE(view_->ExecuteJavascriptWithResult(u"who", first).IsUndefined());
}

// A javascript: address is not loaded: the browser would run it in whatever document the view
// shows when it gets to it. The view stays where it is, and its document runs nothing.
TEST_F(ChromiumTest, AJavaScriptAddressIsNotLoaded)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<script>var ran = 0;</script>"));
    const WebURL shown = view_->GetURL();
    view_->LoadURL(WebURL(u" JavaScript:ran = 1; nativeInterface.trace('ran')"));
    EXPECT_EQ(view_->GetURL(), shown);
    EXPECT_FALSE(view_->IsLoading());
    Evaluate(u"setTimeout(() => nativeInterface.trace('later'), 0)");
    ASSERT_TRUE(PumpUntilTrace("later"));
    EXPECT_EQ(Evaluate(u"ran").ToInteger(), 0);
    EXPECT_EQ(Traces(), std::vector<std::string>{"later"});
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
