// Measures the web interface as the launcher runs it: a window of 960 x 540 with two browsers (an
// opaque page below, a transparent overlay above), updated and composited at the launcher's 30
// frames a second. Prints the composited frames per second and the CPU of this program and of the
// browser, first while the lower page animates, then while both pages are idle, each beside its
// target. Before that, the longest frame of the main thread, and the most CPU time it spent in one,
// while the browser ends at every start (at once, and after its first answer), from the launcher's
// browsers asking for their views until the starts are spent, beside the frame time. Needs chromium-headless-shell (scripts/setup
// installs it) and python3; run from a Release build.

#include "engine/ChromiumWebCore.h"
#include "tests/engine/ProcessGroupStat.h"
#include "tests/support/EndingBrowser.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ThreadCpuClock.h"
#include "tests/support/TemporaryFolder.h"
#include "webui/HtmlDataUrl.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using namespace NexluminaBootStrapper;
using Engine::GroupCpuSeconds;
using Engine::OwnCpuSeconds;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTargetFramesPerSecond = 30;
constexpr double kIdleCpuTarget = 1.0;
constexpr double kIdleBrowserCpuTarget = 2.0;
constexpr double kAnimatingBrowserCpuTarget = 100.0;
constexpr double kSeconds = 10;

double Seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

pid_t BrowserGroup()
{
    const auto* core = dynamic_cast<const Engine::ChromiumWebCore*>(Engine::WebCore::Instance());
    return core ? core->BrowserProcessId() : 0;
}

struct Window {
    double framesPerSecond;
    double ownCpu;
    double browserCpu;
};

// The launcher's frame: input would come first, then the update, the composition and the wait
// for the next thirtieth of a second.
Window Run(WebBrowsersManager& manager, double seconds)
{
    const pid_t browser = BrowserGroup();
    const double browserStart = GroupCpuSeconds(browser);
    const double ownStart = OwnCpuSeconds();
    const double start = Seconds();
    long composited = 0;
    auto next = Clock::now();
    while (Seconds() - start < seconds) {
        manager.Update();
        FrameInfo frame;
        manager.RenderFrame(frame);
        composited += frame.dirtyWidth > 0 && frame.dirtyHeight > 0;
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
    }
    const double elapsed = Seconds() - start;
    return {composited / elapsed, 100 * (OwnCpuSeconds() - ownStart) / elapsed,
            100 * (GroupCpuSeconds(browser) - browserStart) / elapsed};
}

bool WaitForPages(WebBrowsersManager& manager, const WebBrowser& below, const WebBrowser& overlay)
{
    const double deadline = Seconds() + 30;
    while (!(below.IsPageLoaded() && overlay.IsPageLoaded())) {
        if (Seconds() > deadline) {
            return false;
        }
        manager.Update();
        FrameInfo frame;
        manager.RenderFrame(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const char* const kAnimated =
    "<style>@keyframes spin { to { transform: rotate(360deg); } }"
    "body { margin: 0; background: #203040; font: 16px sans-serif; color: #fff; }"
    "#box { width: 300px; height: 300px; margin: 120px auto; animation: spin 2s linear infinite;"
    " background: linear-gradient(45deg, #c33, #33c); border-radius: 30px; }</style>"
    "<p>Downloading...</p><div id=box></div>";
const char* const kStill = "<body style='margin:0;background:#203040;font:16px sans-serif;color:#fff'>"
                           "<p>Ready to play.</p></body>";
const char* const kOverlay = "<body style='margin:0;background:transparent'>"
                             "<div style='position:absolute;right:20px;top:20px;width:200px;height:60px;"
                             "background:rgba(0,0,0,0.5);color:#fff'>Friends online: 3</div></body>";

struct Restarts {
    double longestFrameSeconds;
    // Counted from 0, the frame in which the browsers ask for their views.
    int longestFrame;
    // Of the main thread, which other work on the machine does not lengthen.
    double mostFrameCpuSeconds;
    int frames;
    double secondsUntilSpent;
};

// The launcher's browsers (the overlay and a payment page: five views) ask for their views in the
// first frame, on a browser that ends at every start, and load their pages; the frames run at 30 a
// second until the window may say that the browser could not be started.
Restarts RunWhileTheBrowserEnds(Testing::EndingBrowser::When when)
{
    const Testing::TemporaryFolder folder("webui-bench-ending");
    const Testing::EndingBrowser ending(folder.Path(), when, true);
    const Testing::ScopedEnvironment path("PATH", folder.Path().string() + ":" + std::getenv("PATH"));
    const std::unique_ptr<WebBrowsersManager> manager = WebBrowsersManagerEngine::Create();
    manager->SetScreenSize(960, 540);
    std::unique_ptr<WebBrowser> overlay;
    std::unique_ptr<WebBrowser> payments;
    const std::function<void()> firstFrame = [&] {
        overlay = std::make_unique<WebBrowser>(0, 0, 1, 1, false, false, true, String(u"Overlay"), true, true);
        payments = std::make_unique<WebBrowser>(0.1f, 0.1f, 0.8f, 0.8f, true, true, true, String(u"Payments"),
                                                false, true);
        overlay->Show();
        payments->Show();
        overlay->LoadURL(HtmlDataUrl(String(kOverlay)));
        payments->LoadURL(HtmlDataUrl(String(kStill)));
    };
    Restarts result{0, 0, 0, 0, 0};
    const double start = Seconds();
    auto next = Clock::now();
    // A few frames more once the starts are spent, as the window goes on drawing its message.
    for (int after = 0; after < 30 && Seconds() - start < 60; after += manager->HasUnmadeViews() ? 1 : 0) {
        const double frameStart = Seconds();
        const double frameCpuStart = Testing::CallingThreadCpuSeconds();
        if (result.frames == 0) {
            firstFrame();
        }
        manager->Update();
        FrameInfo frame;
        manager->RenderFrame(frame);
        result.mostFrameCpuSeconds =
            std::max(result.mostFrameCpuSeconds, Testing::CallingThreadCpuSeconds() - frameCpuStart);
        if (Seconds() - frameStart > result.longestFrameSeconds) {
            result.longestFrameSeconds = Seconds() - frameStart;
            result.longestFrame = result.frames;
        }
        if (after == 0 && manager->HasUnmadeViews()) {
            result.secondsUntilSpent = Seconds() - start;
        }
        ++result.frames;
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
    }
    return result;
}

void Print(const char* name, const Window& window, bool idle)
{
    if (idle) {
        std::printf("%-10s %6.1f frames/s   program CPU %6.1f %% (target < %.0f %%, ratio %5.2f)   browser CPU %6.1f %% "
                    "(target < %.0f %%, ratio %6.2f)\n",
                    name, window.framesPerSecond, window.ownCpu, kIdleCpuTarget, window.ownCpu / kIdleCpuTarget,
                    window.browserCpu, kIdleBrowserCpuTarget, window.browserCpu / kIdleBrowserCpuTarget);
    } else {
        std::printf("%-10s %6.1f frames/s (target %.0f, ratio %4.2f)   program CPU %6.1f %%   browser CPU %6.1f %% "
                    "(target < %.0f %%, ratio %4.2f)\n",
                    name, window.framesPerSecond, kTargetFramesPerSecond, window.framesPerSecond / kTargetFramesPerSecond,
                    window.ownCpu, window.browserCpu, kAnimatingBrowserCpuTarget,
                    window.browserCpu / kAnimatingBrowserCpuTarget);
    }
}

} // namespace

int main()
{
    const Restarts atOnce = RunWhileTheBrowserEnds(Testing::EndingBrowser::When::AtOnce);
    const Restarts afterAnswer = RunWhileTheBrowserEnds(Testing::EndingBrowser::When::AfterTheFirstAnswer);

    const std::unique_ptr<WebBrowsersManager> manager = WebBrowsersManagerEngine::Create();
    manager->SetScreenSize(960, 540);
    WebBrowser below(0, 0, 1, 1, false, false, false, String(u"Launcher"), false, false);
    WebBrowser overlay(0, 0, 1, 1, false, false, false, String(u"Overlay"), true, true);
    below.Show();
    overlay.Show();

    below.LoadURL(HtmlDataUrl(String(kAnimated)));
    overlay.LoadURL(HtmlDataUrl(String(kOverlay)));
    if (!WaitForPages(*manager, below, overlay) || BrowserGroup() == 0) {
        std::fprintf(stderr, "the pages did not load\n");
        return 1;
    }
    Run(*manager, 2);
    const Window animating = Run(*manager, kSeconds);

    below.LoadURL(HtmlDataUrl(String(kStill)));
    if (!WaitForPages(*manager, below, overlay)) {
        std::fprintf(stderr, "the still page did not load\n");
        return 1;
    }
    Run(*manager, 2);
    const Window idle = Run(*manager, kSeconds);

    constexpr double frameSeconds = 1.0 / kTargetFramesPerSecond;
    for (const auto& [name, run] : {std::pair{"at once", atOnce}, std::pair{"after its first answer", afterAnswer}}) {
        std::printf("browser ending at every start, %-22s longest frame %6.1f ms beside the frame time %4.1f ms "
                    "(ratio %4.2f; frame %d of %d), most CPU of a frame %5.1f ms (ratio %4.2f), starts spent after "
                    "%4.1f s\n",
                    name, 1000 * run.longestFrameSeconds, 1000 * frameSeconds, run.longestFrameSeconds / frameSeconds,
                    run.longestFrame, run.frames, 1000 * run.mostFrameCpuSeconds,
                    run.mostFrameCpuSeconds / frameSeconds, run.secondsUntilSpent);
    }
    std::printf("960 x 540, two views, %.0f s each, composited at up to 30 frames a second:\n", kSeconds);
    Print("animating", animating, false);
    Print("idle", idle, true);
    return 0;
}
