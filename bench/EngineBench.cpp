// Measures the Chromium engine in one run: frame rate and CPU use while a CSS animation runs, CPU use
// while the page is idle, and the latency from an injected click to the page's native call; the
// frame rate and the browser's CPU beside their targets.

#include "engine/Base64.h"
#include "engine/BitmapSurface.h"
#include "engine/ChromiumWebCore.h"
#include "tests/engine/ProcessGroupStat.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper::Engine;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTargetFramesPerSecond = 30;
constexpr double kAnimatingBrowserCpuTarget = 100.0;
constexpr double kIdleBrowserCpuTarget = 2.0;

double Seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

class CountingSurface : public BitmapSurface {
public:
    using BitmapSurface::BitmapSurface;
    void Paint(const uint8_t* buffer, int32_t rowSpan, const Rect& source, const Rect& dest) override
    {
        BitmapSurface::Paint(buffer, rowSpan, source, dest);
        ++paints;
    }
    static inline long paints = 0;
};

class CountingFactory : public SurfaceFactory {
public:
    Surface* CreateSurface(WebView*, int32_t width, int32_t height) override { return new CountingSurface(width, height); }
    void DestroySurface(Surface* surface) override { delete surface; }
};

class ClickHandler : public JSMethodHandler {
public:
    void OnMethodCall(WebView*, uint32_t, const WebString&, const JSArray&, const CallingDocument&) override
    {
        ++calls;
        lastCall = Seconds();
    }
    long calls = 0;
    double lastCall = 0;
};

std::string HtmlDataUrl(const std::string& html)
{
    return "data:text/html;charset=utf-8;base64," + Base64Encode(html);
}

struct Window {
    double frames;
    double browserCpu;
    double ownCpu;
};

// Runs the core at 60 updates a second for the given time.
Window Run(ChromiumWebCore& core, double seconds)
{
    const long paints = CountingSurface::paints;
    const double browser = GroupCpuSeconds(core.BrowserProcessId());
    const double own = OwnCpuSeconds();
    const double start = Seconds();
    auto next = Clock::now();
    while (Seconds() - start < seconds) {
        core.Update();
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    const double elapsed = Seconds() - start;
    return {(CountingSurface::paints - paints) / elapsed,
            100 * (GroupCpuSeconds(core.BrowserProcessId()) - browser) / elapsed,
            100 * (OwnCpuSeconds() - own) / elapsed};
}

bool Load(ChromiumWebCore& core, WebView* view, ClickHandler& handler, const std::string& html)
{
    const long before = handler.calls;
    view->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl(html + "<script>nativeInterface.clicked()</script>"))));
    const double deadline = Seconds() + 20;
    while (handler.calls == before && Seconds() < deadline) {
        core.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return handler.calls > before;
}

} // namespace

int main()
{
    CountingFactory factory;
    WebConfig config;
    config.logLevel = LogLevel::None;
    ChromiumWebCore core(config);
    core.SetSurfaceFactory(&factory);

    const double startBegin = Seconds();
    // Asked for once a frame, as the launcher asks, until the browser has answered.
    WebView* view = core.CreateWebView(960, 540);
    while (!view && core.StartsBrowser()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core.Update();
        view = core.CreateWebView(960, 540);
    }
    if (!view) {
        std::fprintf(stderr, "no browser\n");
        return 1;
    }
    const double startTime = Seconds() - startBegin;
    ClickHandler handler;
    view->SetJSMethodHandler(&handler);
    JSObject native = view->CreateGlobalJavascriptObject(u"nativeInterface").ToObject();
    native.SetCustomMethod(u"clicked");

    const std::string animation =
        "<style>@keyframes spin { to { transform: rotate(360deg); } }"
        "#box { width: 300px; height: 300px; margin: 120px auto; animation: spin 2s linear infinite;"
        " background: linear-gradient(45deg, #c33, #33c); border-radius: 30px; }</style><div id=box></div>";
    if (!Load(core, view, handler, animation)) {
        std::fprintf(stderr, "the animation page did not load\n");
        return 1;
    }
    Run(core, 1);
    const Window animated = Run(core, 5);

    const std::string still = "<body style='margin:0;font:16px sans-serif'>"
                              "<div style='position:absolute;inset:0' onclick='nativeInterface.clicked()'>"
                              "A page that waits for a click.</div></body>";
    if (!Load(core, view, handler, still)) {
        std::fprintf(stderr, "the idle page did not load\n");
        return 1;
    }
    Run(core, 1);
    const Window idle = Run(core, 5);

    std::vector<double> latencies;
    for (int i = 0; i < 30; ++i) {
        const long before = handler.calls;
        view->InjectMouseMove(100 + i * 10, 100);
        const double injected = Seconds();
        view->InjectMouseDown(MouseButton::Left);
        view->InjectMouseUp(MouseButton::Left);
        while (handler.calls == before && Seconds() - injected < 5) {
            core.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (handler.calls > before) {
            latencies.push_back(1000 * (handler.lastCall - injected));
        }
        Run(core, 0.6);
    }
    std::sort(latencies.begin(), latencies.end());

    std::printf("browser start and first view:      %.0f ms\n", 1000 * startTime);
    std::printf("CSS animation, 960x540:            %.1f frames/s (target %.0f, ratio %.2f), browser CPU %.1f %% "
                "(target <= %.0f %%, ratio %.2f), engine CPU %.1f %%\n",
                animated.frames, kTargetFramesPerSecond, animated.frames / kTargetFramesPerSecond, animated.browserCpu,
                kAnimatingBrowserCpuTarget, animated.browserCpu / kAnimatingBrowserCpuTarget, animated.ownCpu);
    std::printf("idle page:                         %.1f frames/s, browser CPU %.1f %% (target <= %.0f %%, ratio %.2f), "
                "engine CPU %.1f %%\n",
                idle.frames, idle.browserCpu, kIdleBrowserCpuTarget, idle.browserCpu / kIdleBrowserCpuTarget,
                idle.ownCpu);
    if (latencies.empty()) {
        std::printf("click to native call:              no call arrived\n");
        return 1;
    }
    std::printf("click to native call (%zu clicks): median %.2f ms, 90th percentile %.2f ms, max %.2f ms\n",
                latencies.size(), latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10],
                latencies.back());
    return 0;
}
