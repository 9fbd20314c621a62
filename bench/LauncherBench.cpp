// Measures the launcher as a user runs it, against the stand-in platform's demo: the time from its
// start to the first frame that shows the composited page, the frames shown and the browser's CPU
// while the page animates, and the CPU of both while it is idle, each beside its target; then the
// longest frame while a page writes long lines of addresses on its console, beside the longest
// while the page is idle, and the most memory the program held meanwhile. Without a
// display it runs on Xvfb. Needs chromium-headless-shell and python3 (scripts/setup installs them);
// run from a Release build, and on two cores with taskset:
//   build/release/bench/launcher_bench
//   taskset -c 0,1 build/release/bench/launcher_bench
#include "connection/NexluminaConn.h"
#include "connection/Settings.h"
#include "connection/Overlay.h"
#include "engine/ChromiumWebCore.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "launcher/Launcher.h"
#include "launcher/LauncherWindow.h"
#include "platform/DebugOutputCapture.h"
#include "support/TemporaryFolder.h"
#include "tests/engine/ProcessGroupStat.h"
#include "tests/launcher/window/VirtualDisplay.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/PeakResidentMemory.h"
#include "webui/HtmlDataUrl.h"
#include "webui/WebBrowser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace NexluminaBootStrapper;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double firstFrameTargetSeconds = 1.0;
constexpr double framesPerSecondTarget = 30;
constexpr double idleCpuTargetPercent = 1.0;
constexpr double animatingBrowserCpuTargetPercent = 100.0;
constexpr double idleBrowserCpuTargetPercent = 2.0;
constexpr double measureSeconds = 10;
constexpr double settleSeconds = 2;

const char* const animatedPage =
    "<style>@keyframes spin { to { transform: rotate(360deg); } }"
    "body { margin: 0; background: #203040; font: 16px sans-serif; color: #fff; }"
    "#box { width: 300px; height: 300px; margin: 120px auto; animation: spin 2s linear infinite;"
    " background: linear-gradient(45deg, #c33, #33c); border-radius: 30px; }</style>"
    "<p>Downloading...</p><div id=box></div>";
const char* const stillPage = "<body style='margin:0;background:#203040;font:16px sans-serif;color:#fff'>"
                              "<p>Ready to play.</p></body>";
// What a page writes on its console once it has loaded: three lines of 40,000 short addresses, then
// twenty lines of 15 MiB.
constexpr std::size_t floodLines = 23;
const char* const floodingPage = "<body style='margin:0;background:#203040'><script>"
                                 "const address = 'http://img.example/a.png?v=3 ';"
                                 "setTimeout(() => {"
                                 "  for (let i = 0; i < 3; ++i) { console.log(address.repeat(40000)); }"
                                 "  const long = address.repeat(15 * 1048576 / address.length);"
                                 "  for (let i = 0; i < 20; ++i) { console.log(long); }"
                                 "}, 500);"
                                 "</script></body>";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Sample {
    // Frames a second in which the window showed a new picture, and all frames a second.
    double shownPerSecond;
    double framesPerSecond;
    double launcherCpu;
    double browserCpu;
    double longestFrameSeconds;
};

struct Flood {
    double longestFrameSeconds;
    double seconds;
    std::size_t linesLogged;
    std::size_t peakGrowthBytes;
};

class Bench {
public:
    Bench(Launcher& launcher, LauncherWindow& window) : launcher_(launcher), window_(window) {}

    // Frames until the condition holds; false after the limit.
    bool FramesUntil(const std::function<bool()>& done, double limitSeconds = 60)
    {
        const Clock::time_point start = Clock::now();
        while (!done()) {
            if (!window_.IsOpen() || SecondsSince(start) > limitSeconds) {
                return false;
            }
            window_.RunFrame(launcher_);
        }
        return true;
    }
    // The first pixel of the window shows the page's own colour, not the window's white.
    bool ShowsPage()
    {
        const Testing::WindowScreenshot shot(window_.Window().getSystemHandle(), 11, 11);
        if (shot.IsEmpty()) {
            return false;
        }
        const auto pixel = shot.At(10, 10);
        return pixel.red < 128 && pixel.green < 128 && pixel.blue < 128;
    }
    bool LoadPage(const char* html)
    {
        WebBrowser* browser = launcher_.GetConnection()->GetOverlay()->GetWebBrowser();
        browser->LoadURL(HtmlDataUrl(String(html)));
        return FramesUntil([browser] { return browser->IsPageLoaded(); }, 30);
    }
    // Browser CPU is the whole Chromium process group's.
    Sample Measure(double seconds)
    {
        const pid_t browser = BrowserGroup();
        const double browserStart = Engine::GroupCpuSeconds(browser);
        const double ownStart = Engine::OwnCpuSeconds();
        const Clock::time_point start = Clock::now();
        long frames = 0;
        long shown = 0;
        double longest = 0;
        while (SecondsSince(start) < seconds && window_.IsOpen()) {
            const Clock::time_point frameStart = Clock::now();
            shown += window_.RunFrame(launcher_) ? 1 : 0;
            longest = std::max(longest, SecondsSince(frameStart));
            ++frames;
        }
        const double elapsed = SecondsSince(start);
        return {shown / elapsed, frames / elapsed, 100 * (Engine::OwnCpuSeconds() - ownStart) / elapsed,
                100 * (Engine::GroupCpuSeconds(browser) - browserStart) / elapsed, longest};
    }
    // Frames from the page's load until its console lines have all been logged, or the limit.
    Flood MeasureFlood(const char* html, std::size_t lines, double limitSeconds)
    {
        const Os::DebugOutputCapture log;
        const auto logged = [&log] {
            const auto all = log.Lines();
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const std::string& line) {
                return line.starts_with("OnJavaScriptConsoleMessage") && line.find("img.example") != std::string::npos;
            }));
        };
        Testing::ResetPeakResidentBytes();
        const std::size_t peakBefore = Testing::PeakResidentBytes();
        launcher_.GetConnection()->GetOverlay()->GetWebBrowser()->LoadURL(HtmlDataUrl(String(html)));
        const Clock::time_point start = Clock::now();
        double longest = 0;
        std::size_t seen = 0;
        while ((seen = logged()) < lines && SecondsSince(start) < limitSeconds && window_.IsOpen()) {
            const Clock::time_point frameStart = Clock::now();
            window_.RunFrame(launcher_);
            longest = std::max(longest, SecondsSince(frameStart));
        }
        return {longest, SecondsSince(start), seen, Testing::PeakResidentBytes() - peakBefore};
    }

private:
    static pid_t BrowserGroup();

    Launcher& launcher_;
    LauncherWindow& window_;
};

pid_t Bench::BrowserGroup()
{
    const auto* core = dynamic_cast<const Engine::ChromiumWebCore*>(Engine::WebCore::Instance());
    return core != nullptr ? core->BrowserProcessId() : 0;
}

} // namespace

int main()
{
    std::unique_ptr<Testing::VirtualDisplay> display;
    if (std::getenv("DISPLAY") == nullptr) {
        display = std::make_unique<Testing::VirtualDisplay>();
        if (display->Name().empty()) {
            std::fprintf(stderr, "no display and no Xvfb\n");
            return 1;
        }
    }
    Testing::TemporaryFolder folder("launcher-bench");
    Standin::StandinProcess standin({"--demo", (folder.Path() / "demo").string(), "--game", NX_DEMO_GAME, "--rate", "0"});
    const nlohmann::json start = nlohmann::json::parse(standin.StartLine());
    for (const auto& [name, value] : start.at("environment").items()) {
        setenv(name.c_str(), value.get<std::string>().c_str(), 1);
    }
    std::string token = "-NEXLUMINAAUTHTOKEN=" + start.at("authToken").get<std::string>();
    char program[] = "Gatewick";
    char* argv[] = {program, token.data(), nullptr};

    const Clock::time_point launched = Clock::now();
    Launcher launcher(Settings::Instance(), String((folder.Path() / "launcher").c_str()));
    // As the program does: the browser starts while the window opens.
    launcher.Prepare();
    LauncherWindow window;
    if (!launcher.Init(LauncherWindow::width, LauncherWindow::height, 2, argv)) {
        return 1;
    }
    Bench bench(launcher, window);
    if (!bench.FramesUntil([&] { return bench.ShowsPage(); })) {
        std::fprintf(stderr, "the page was never shown\n");
        return 1;
    }
    const double firstFrame = SecondsSince(launched);
    if (!bench.FramesUntil([&] {
            return launcher.GetInstaller() != nullptr &&
                   launcher.GetInstaller()->GetState() == RemoteFileSystemInstaller::Complete;
        })) {
        std::fprintf(stderr, "the demo version was not installed\n");
        return 1;
    }

    if (!bench.LoadPage(animatedPage)) {
        std::fprintf(stderr, "the animated page did not load\n");
        return 1;
    }
    bench.Measure(settleSeconds);
    const Sample animating = bench.Measure(measureSeconds);
    if (!bench.LoadPage(stillPage)) {
        std::fprintf(stderr, "the still page did not load\n");
        return 1;
    }
    bench.Measure(settleSeconds);
    const Sample idle = bench.Measure(measureSeconds);
    const Flood flood = bench.MeasureFlood(floodingPage, floodLines, 300);

    std::printf("The launcher against the stand-in's demo, 960 x 540, %.0f s per measurement:\n", measureSeconds);
    std::printf("start to first composited frame  %6.3f s     (target <= %.1f s, ratio %4.2f)\n", firstFrame,
                firstFrameTargetSeconds, firstFrame / firstFrameTargetSeconds);
    std::printf("page animating                   %6.1f frames/s shown (target %.0f, ratio %4.2f) of %.1f run"
                "   launcher CPU %5.1f %%\n",
                animating.shownPerSecond, framesPerSecondTarget, animating.shownPerSecond / framesPerSecondTarget,
                animating.framesPerSecond, animating.launcherCpu);
    std::printf("                                 browser CPU %5.1f %% (target <= %.0f %%, ratio %4.2f)\n",
                animating.browserCpu, animatingBrowserCpuTargetPercent,
                animating.browserCpu / animatingBrowserCpuTargetPercent);
    std::printf("page idle                        launcher CPU %5.2f %% of a core (target <= %.0f %%, ratio %4.2f)\n",
                idle.launcherCpu, idleCpuTargetPercent, idle.launcherCpu / idleCpuTargetPercent);
    std::printf("                                 browser CPU %5.2f %% (target <= %.0f %%, ratio %4.2f)\n",
                idle.browserCpu, idleBrowserCpuTargetPercent, idle.browserCpu / idleBrowserCpuTargetPercent);
    std::printf("page writing on its console     longest frame %6.3f s beside %6.3f s idle (ratio %5.1f); %zu of %zu "
                "lines logged in %.1f s; peak memory %zu MiB above what it held before\n",
                flood.longestFrameSeconds, idle.longestFrameSeconds,
                flood.longestFrameSeconds / idle.longestFrameSeconds, flood.linesLogged, floodLines, flood.seconds,
                flood.peakGrowthBytes >> 20);
    return flood.linesLogged == floodLines ? 0 : 1;
}
