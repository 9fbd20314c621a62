#include "tests/engine/chromium/ChromiumTestSupport.h"
#include "tests/support/HangLimit.h"

#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Engine {
namespace {

// A core of its own, whose browser is started by Prepare before any view exists; views made one
// after the other without waiting for their pages then each get the page bridge before their first
// document, and both documents call native code.
TEST(ChromiumStart, APreparedBrowserServesTheFirstViewsWhichEachGetTheirBridgeBeforeTheirFirstPage)
{
    WebConfig config;
    config.logLevel = LogLevel::None;
    ChromiumWebCore core(config);
    EXPECT_EQ(core.BrowserProcessId(), 0);
    core.Prepare();
    const pid_t browser = core.BrowserProcessId();
    EXPECT_GT(browser, 0) << "the browser runs before the first view";

    RecordingListener listeners[2];
    WebView* views[2] = {core.CreateWebView(120, 80), core.CreateWebView(120, 80)};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(views[i], nullptr);
        listeners[i].Attach(views[i]);
        views[i]->CreateGlobalJavascriptObject(u"nativeInterface").ToObject().SetCustomMethod(u"trace");
    }
    EXPECT_EQ(core.BrowserProcessId(), browser) << "no second browser";
    for (int i = 0; i < 2; ++i) {
        const std::string script = "<script>nativeInterface.trace('view " + std::to_string(i) + "')</script>";
        views[i]->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl(script))));
    }

    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while ((listeners[0].calls.empty() || listeners[1].calls.empty()) && std::chrono::steady_clock::now() < deadline) {
        core.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(listeners[i].calls.size(), 1u) << "view " << i;
        EXPECT_EQ(ToUtf8(listeners[i].calls[0].arguments[0].ToString()), "view " + std::to_string(i));
    }
    // Each view has its own target, and no other page is open.
    const auto targets = core.Call("Target.getTargets", Json::object(), "");
    ASSERT_TRUE(targets.has_value());
    int pages = 0;
    for (const Json& target : Field(*targets, "targetInfos")) {
        pages += StringField(target, "type") == "page" ? 1 : 0;
    }
    EXPECT_EQ(pages, 2);
    for (WebView* view : views) {
        view->Destroy();
    }
    core.Update();
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
