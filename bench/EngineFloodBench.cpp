// Measures the main thread's longest frame while the browser or its pages send more than the
// launcher can take: a page and a sandboxed frame that flood the engine's binding with deep and flat
// texts, a browser program that floods its pipe, one that stops answering once its view exists (also
// while the launcher calls its page's functions), and how often one that ends after each view is
// started in 20 s; a page that writes thousands of console lines each time it runs, and whether the
// browser is kept. Then the largest legitimate inputs and whether they work: documents, native calls
// of quotes, selects of many items. Each runs in a process of its own, ended at a limit, so that a
// frame that never returns is told as such. With --beside <program>, the same scenarios also run in that program
// (this bench built from another tree, as the one before a change), and both figures are printed
// with their ratio.

#include "engine/Base64.h"
#include "engine/ChromiumWebCore.h"
#include "tests/engine/RecordingListener.h"
#include "tests/engine/RemakingListener.h"
#include "tests/engine/chromium/ProtocolBrowser.h"
#include "json/JsonMember.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"
#include "webui/HtmlDataUrl.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Engine;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

double ThreadCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// The longest of the frames run, by the wall and by the main thread's CPU.
struct Frames {
    double longest = 0;
    double longestCpu = 0;
    void Run(const std::function<void()>& frame)
    {
        const double start = Seconds();
        const double cpu = ThreadCpuSeconds();
        frame();
        longest = std::max(longest, Seconds() - start);
        longestCpu = std::max(longestCpu, ThreadCpuSeconds() - cpu);
    }
};

// Runs frames at the launcher's rate until done() or for at most the given seconds.
bool RunFrames(ChromiumWebCore& core, Frames& frames, const std::function<bool()>& done, double seconds)
{
    const double deadline = Seconds() + seconds;
    auto next = Clock::now();
    while (Seconds() < deadline) {
        frames.Run([&] { core.Update(); });
        if (done()) {
            return true;
        }
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(std::max(next, Clock::now()));
    }
    return false;
}

class Traces : public JSMethodHandler {
public:
    void OnMethodCall(WebView*, uint32_t, const WebString&, const JSArray& arguments, const CallingDocument&) override
    {
        if (arguments.Size() > 0) {
            texts.push_back(ToUtf8(arguments[0].ToString()));
            arrived.push_back(Seconds());
        }
    }
    std::optional<double> ArrivalOf(const std::string& text) const
    {
        const auto found = std::find(texts.begin(), texts.end(), text);
        return found == texts.end() ? std::nullopt : std::optional(arrived[std::size_t(found - texts.begin())]);
    }
    std::vector<std::string> texts;
    std::vector<double> arrived;
};

std::string HtmlDataUrl(const std::string& html) { return "data:text/html;charset=utf-8;base64," + Base64Encode(html); }

WebView* MakeView(ChromiumWebCore& core)
{
    WebView* view = core.CreateWebView(200, 100);
    const double deadline = Seconds() + 120;
    while (!view && core.StartsBrowser() && Seconds() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        core.Update();
        view = core.CreateWebView(200, 100);
    }
    return view;
}

// The page's flood: ten deep texts, or ten flat objects of distinct names, written on the binding.
std::string FloodScript(bool deep)
{
    return deep ? "for (let i = 0; i < 10; ++i) { __nxEngineSend('['.repeat(2e6)); }"
                : "const o = {}; for (let i = 0; i < 200000; ++i) { o['name' + i] = i; }"
                  "const t = JSON.stringify(o); for (let i = 0; i < 10; ++i) { __nxEngineSend(t); }";
}

// The top page, or a sandboxed frame inside it, floods the binding; the top page then calls native
// code. Prints the longest frame from the flood's start until that call, and the call's delay.
int BindingFlood(bool deep, bool sandboxed)
{
    WebConfig config;
    config.logLevel = LogLevel::None;
    ChromiumWebCore core(config);
    WebView* view = MakeView(core);
    if (!view) {
        return 1;
    }
    Traces traces;
    view->SetJSMethodHandler(&traces);
    view->CreateGlobalJavascriptObject(u"nativeInterface").ToObject().SetCustomMethod(u"trace");
    const std::string flood = FloodScript(deep);
    const std::string start =
        sandboxed ? "const f = document.createElement('iframe'); f.setAttribute('sandbox', 'allow-scripts');"
                    "f.srcdoc = '<script>' + " + Json(flood + "parent.postMessage('flooded', '*');").dump() +
                        " + '<\\/script>'; document.body.appendChild(f);"
                  : flood + "nativeInterface.trace('after');";
    const std::string html = "<body><script>"
                             "window.addEventListener('message', () => nativeInterface.trace('after'));"
                             "nativeInterface.trace('ready');"
                             "setTimeout(() => { nativeInterface.trace('flooding'); " + start + " }, 500);"
                             "</script></body>";
    view->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl(html))));
    Frames ignored;
    if (!RunFrames(core, ignored, [&] { return traces.ArrivalOf("flooding").has_value(); }, 60)) {
        return 1;
    }
    Frames frames;
    const double began = Seconds();
    const bool arrived = RunFrames(core, frames, [&] { return traces.ArrivalOf("after").has_value(); }, 120);
    std::printf("%.4f %.4f %.3f\n", frames.longest, frames.longestCpu,
                arrived ? *traces.ArrivalOf("after") - began : -1.0);
    return 0;
}

// A browser program that answered its first call floods its pipe: the longest of 100 frames, and
// how long asking for a view takes.
int PipeFlood()
{
    const Testing::TemporaryFolder folder("bench-flooding");
    const Testing::ProtocolBrowser flooding(folder.Path(), {{"Target.setDiscoverTargets", Json::object()}},
                                            Testing::ProtocolBrowser::Then::Flood);
    WebConfig config;
    config.logLevel = LogLevel::None;
    config.browserPath = flooding.Path().string();
    ChromiumWebCore core(config);
    core.Prepare();
    Frames frames;
    if (!RunFrames(core, frames, [&] { return flooding.Answered() == 1; }, 60)) {
        return 1;
    }
    frames = {};
    int counted = 0;
    RunFrames(core, frames, [&] { return ++counted == 100; }, 60);
    Frames asking;
    asking.Run([&] { core.CreateWebView(200, 100); });
    std::printf("%.4f %.4f %.3f\n", frames.longest, frames.longestCpu, asking.longest);
    return 0;
}

// A browser program makes the view and then answers nothing: the longest frame (its page load
// asked for in the first) over 40 s, with the call time-out at its 30 s, and when it was given up.
int HangAfterView()
{
    const Testing::TemporaryFolder folder("bench-silent");
    const Testing::ProtocolBrowser silent(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                          Testing::ProtocolBrowser::Then::Silent);
    WebConfig config;
    config.logLevel = LogLevel::None;
    config.browserPath = silent.Path().string();
    ChromiumWebCore core(config);
    WebView* view = MakeView(core);
    if (!view) {
        return 1;
    }
    const pid_t browser = core.BrowserProcessId();
    Frames frames;
    const double began = Seconds();
    frames.Run([&] {
        view->SetZoom(150);
        view->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl("<p>page</p>"))));
    });
    std::optional<double> givenUp;
    RunFrames(core, frames, [&] {
        if (!givenUp && core.BrowserProcessId() != browser) {
            givenUp = Seconds() - began;
        }
        return Seconds() - began > 40;
    }, 60);
    std::printf("%.4f %.4f %.3f\n", frames.longest, frames.longestCpu, givenUp.value_or(-1.0));
    return 0;
}

// The first browser program makes the launcher page's view, tells of its document and then answers
// nothing, while the launcher calls a function of the page each second, as it tells status and
// progress: the longest frame over 40 s, and when the browser was given up. Its start after that is
// the real browser.
int CallsAfterView()
{
    const Testing::TemporaryFolder folder("bench-silent-calls");
    const Testing::ProtocolBrowser silent(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                          Testing::ProtocolBrowser::Then::Silent, "", true,
                                          Testing::ProtocolBrowser::ViewDocument("http://127.0.0.1:1"));
    const Testing::ScopedEnvironment path("PATH", folder.Path().string() + ":" + std::getenv("PATH"));
    const std::unique_ptr<WebBrowsersManager> manager = WebBrowsersManagerEngine::Create();
    manager->SetScreenSize(960, 540);
    WebBrowser page(0, 0, 1, 1, false, false, false, String(u"Launcher"), false, false);
    page.Show();
    page.LoadURL(HtmlDataUrl(String(u"<script>function status(text) {}</script>")));
    JsonMemberList text;
    text.Add(new JsonMember(String(), u"Downloading"));
    const auto frame = [&] {
        manager->Update();
        FrameInfo drawn;
        manager->RenderFrame(drawn);
    };
    Frames ignored;
    const double starting = Seconds();
    while (silent.Answered() == 0 && Seconds() - starting < 60) {
        ignored.Run(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const auto* core = dynamic_cast<const ChromiumWebCore*>(WebCore::Instance());
    if (silent.Answered() == 0 || !core) {
        return 1;
    }
    const pid_t browser = core->BrowserProcessId();
    Frames frames;
    const double began = Seconds();
    double called = 0;
    std::optional<double> givenUp;
    auto next = Clock::now();
    while (Seconds() - began < 40) {
        frames.Run([&] {
            frame();
            if (Seconds() - called >= 1) {
                called = Seconds();
                page.CallJavaScriptFunction(String(), u"status", &text);
            }
        });
        if (!givenUp && core->BrowserProcessId() != browser) {
            givenUp = Seconds() - began;
        }
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(std::max(next, Clock::now()));
    }
    std::printf("%.4f %.4f %.3f\n", frames.longest, frames.longestCpu, givenUp.value_or(-1.0));
    return 0;
}

// A browser program ends (by a segmentation fault) once it made its view, at every start: its
// starts in 20 s of frames, the view asked for again from each crash notice and, while the core
// starts the browser, once a frame.
int EndsAfterEachView()
{
    const Testing::TemporaryFolder folder("bench-ending");
    const Testing::ProtocolBrowser ending(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                          Testing::ProtocolBrowser::Then::Stop, "kill -SEGV $$\n");
    WebConfig config;
    config.logLevel = LogLevel::None;
    config.browserPath = ending.Path().string();
    ChromiumWebCore core(config);
    RemakingListener remaking(core, 200, 100);
    remaking.Remake();
    Frames frames;
    const double began = Seconds();
    RunFrames(core, frames, [&] {
        if (!remaking.view && core.StartsBrowser()) {
            remaking.Remake();
        }
        return Seconds() - began > 20;
    }, 30);
    std::printf("%.4f %.4f %d\n", frames.longest, frames.longestCpu, ending.Starts());
    return 0;
}

// A core of the real browser with one view whose notices and calls are heard; its pages have the
// global object nativeInterface with the methods trace and SendFunctionCallToNativeJSON.
struct HeardView {
    HeardView() : core(Config()), view(MakeView(core))
    {
        if (view) {
            heard.Attach(view);
            JSObject native = view->CreateGlobalJavascriptObject(u"nativeInterface").ToObject();
            native.SetCustomMethod(u"trace");
            native.SetCustomMethod(u"SendFunctionCallToNativeJSON");
        }
    }
    static WebConfig Config()
    {
        WebConfig config;
        config.logLevel = LogLevel::None;
        return config;
    }
    bool Heard(const std::function<bool(const RecordingListener::MethodCall&)>& matches) const
    {
        return std::any_of(heard.calls.begin(), heard.calls.end(), matches);
    }

    ChromiumWebCore core;
    WebView* view;
    RecordingListener heard;
};

// A page writes so many console lines each time it runs, without end, beside a calm view whose page
// the launcher calls each second: the longest frame over 60 s, and whether the browser was kept (1)
// or given up (0).
int ConsoleFlood(int lines)
{
    WebConfig config;
    config.logLevel = LogLevel::None;
    ChromiumWebCore core(config);
    WebView* flooding = MakeView(core);
    WebView* calm = MakeView(core);
    if (!flooding || !calm) {
        return 1;
    }
    RecordingListener heard;
    heard.Attach(calm);
    calm->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl("<p>calm</p>"))));
    Frames ignored;
    if (!RunFrames(core, ignored, [&] { return calm->TopLevelDocument().documentId != 0; }, 60)) {
        return 1;
    }
    const uint64_t generation = core.Generation();
    Frames frames;
    const double began = Seconds();
    frames.Run([&] {
        flooding->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl(
            "<script>setInterval(() => { for (let i = 0; i < " + std::to_string(lines) +
            "; ++i) console.log('flood ' + i); }, 0);</script>"))));
    });
    double called = 0;
    RunFrames(core, frames, [&] {
        if (Seconds() - called >= 1 && calm->TopLevelDocument().documentId != 0) {
            called = Seconds();
            calm->ExecuteJavascript(u"status = 'Downloading'", calm->TopLevelDocument().documentId);
        }
        return Seconds() - began > 60;
    }, 70);
    std::printf("%.4f %.4f %d\n", frames.longest, frames.longestCpu, core.Generation() == generation ? 1 : 0);
    return 0;
}

// A document of the given size loads: the longest frame, and the seconds until its page told its
// length, or -1 when it did not within 120 s or the browser was given up meanwhile.
int LargeDocument(std::size_t bytes)
{
    HeardView page;
    if (!page.view) {
        return 1;
    }
    const std::string head = "<script>addEventListener('load', () => nativeInterface.trace("
                             "String(document.getElementById('e').textContent.length)));</script><div hidden id=e>";
    const std::string tail = "</div>";
    const std::size_t fill = bytes - head.size() - tail.size();
    const std::string url = HtmlDataUrl(head + std::string(fill, 'x') + tail);
    const uint64_t generation = page.core.Generation();
    Frames frames;
    const double began = Seconds();
    frames.Run([&] { page.view->LoadURL(WebURL(WebStringFromUtf8(url))); });
    const auto loaded = [&] {
        return page.Heard([&](const RecordingListener::MethodCall& call) {
            return call.arguments.Size() > 0 && ToUtf8(call.arguments[0].ToString()) == std::to_string(fill);
        });
    };
    const bool arrived =
        RunFrames(page.core, frames, [&] { return loaded() || page.core.Generation() != generation; }, 120);
    const bool kept = page.core.Generation() == generation;
    std::printf("%.4f %.4f %.3f\n", frames.longest, frames.longestCpu,
                arrived && kept && loaded() ? Seconds() - began : -1.0);
    return 0;
}

// The top page calls native code with an argument of so many quotes (each written four times over
// by the page's helper, twice more by the browser): the longest frame, and the seconds until the
// call arrived whole, or -1 when it did not within 60 s.
int LargeCall(std::size_t quotes)
{
    HeardView page;
    if (!page.view) {
        return 1;
    }
    page.view->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl("<script>nativeInterface.trace('ready')</script>"))));
    Frames ignored;
    if (!RunFrames(page.core, ignored, [&] { return !page.heard.calls.empty(); }, 60)) {
        return 1;
    }
    const auto arrived = [&] {
        return page.Heard([&](const RecordingListener::MethodCall& call) {
            return call.method == "SendFunctionCallToNativeJSON" && call.arguments.Size() == 2 &&
                   call.arguments[1].ToString().Length() == quotes;
        });
    };
    Frames frames;
    const double began = Seconds();
    frames.Run([&] {
        page.view->ExecuteJavascript(WebStringFromUtf8("nativeInterface.SendFunctionCallToNativeJSON('big', "
                                                       "'\"'.repeat(" + std::to_string(quotes) + "));"),
                                     page.view->TopLevelDocument().documentId);
    });
    const bool whole = RunFrames(page.core, frames, arrived, 60);
    std::printf("%.4f %.4f %.3f\n", frames.longest, frames.longestCpu, whole ? Seconds() - began : -1.0);
    return 0;
}

// A select of so many items is clicked: the longest frame, and how many items its popup menu
// notice held (0 when none came within 30 s).
int LargeSelect(int items)
{
    HeardView page;
    if (!page.view) {
        return 1;
    }
    page.view->LoadURL(WebURL(WebStringFromUtf8(HtmlDataUrl(
        "<select id=s style='position:absolute;left:10px;top:20px;width:120px'></select><script>"
        "for (let i = 0; i < " + std::to_string(items) + "; ++i) {"
        "  const o = document.createElement('option'); o.label = 'item ' + i; s.appendChild(o); }"
        "nativeInterface.trace('ready');</script>"))));
    Frames ignored;
    if (!RunFrames(page.core, ignored, [&] { return !page.heard.calls.empty(); }, 60)) {
        return 1;
    }
    Frames frames;
    frames.Run([&] {
        page.view->InjectMouseMove(20, 30);
        page.view->InjectMouseDown(MouseButton::Left);
        page.view->InjectMouseUp(MouseButton::Left);
    });
    RunFrames(page.core, frames, [&] { return !page.heard.popupMenus.empty(); }, 30);
    std::printf("%.4f %.4f %zu\n", frames.longest, frames.longestCpu,
                page.heard.popupMenus.empty() ? std::size_t(0) : page.heard.popupMenus.front().items.size());
    return 0;
}

struct Scenario {
    const char* name;
    const char* extra;
    std::function<int()> run;
};

const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> scenarios = {
        {"deep-top", "the top page's call after", [] { return BindingFlood(true, false); }},
        {"deep-sandboxed", "the top page's call after", [] { return BindingFlood(true, true); }},
        {"flat-top", "the top page's call after", [] { return BindingFlood(false, false); }},
        {"flat-sandboxed", "the top page's call after", [] { return BindingFlood(false, true); }},
        {"pipe-flood", "asking for a view", PipeFlood},
        {"hang-after-view", "given up after", HangAfterView},
        {"calls-after-view", "given up after", CallsAfterView},
        {"ends-after-each-view", "starts in 20 s", EndsAfterEachView},
        {"console-2000", "browser kept", [] { return ConsoleFlood(2000); }},
        {"console-600", "browser kept", [] { return ConsoleFlood(600); }},
        {"document-20mb", "loaded after", [] { return LargeDocument(20'000'000); }},
        {"document-48mb", "loaded after", [] { return LargeDocument(48'000'000); }},
        {"document-60mb", "loaded after", [] { return LargeDocument(60'000'000); }},
        {"call-20883", "arrived after", [] { return LargeCall(20883); }},
        {"call-477783", "arrived after", [] { return LargeCall(477783); }},
        {"call-1048576", "arrived after", [] { return LargeCall(1048576); }},
        {"select-700", "items shown", [] { return LargeSelect(700); }},
        {"select-1000", "items shown", [] { return LargeSelect(1000); }},
        {"select-10000", "items shown", [] { return LargeSelect(10000); }},
    };
    return scenarios;
}

// The program's line for the scenario, run as a process of its own and ended at the limit; empty
// when it did not finish or failed.
std::string RunApart(const std::string& program, const std::string& scenario, int limitSeconds)
{
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setpgid(0, 0);
        execl(program.c_str(), program.c_str(), "--scenario", scenario.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    setpgid(child, child);
    std::string line;
    const double deadline = Seconds() + limitSeconds;
    bool finished = false;
    while (Seconds() < deadline) {
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, 200) > 0) {
            char buffer[256];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0) {
                finished = true;
                break;
            }
            line.append(buffer, std::size_t(got));
        }
    }
    if (!finished) {
        kill(-child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? line : std::string();
}

std::string Figure(const std::string& line, int limitSeconds, const char* extra)
{
    double longest = 0;
    double cpu = 0;
    double value = 0;
    if (line.empty() || std::sscanf(line.c_str(), "%lf %lf %lf", &longest, &cpu, &value) != 3) {
        return "did not finish within " + std::to_string(limitSeconds) + " s";
    }
    char text[200];
    // Counts whole, other figures to three digits.
    const char* format = value >= 1000 && value == std::floor(value) ? "longest frame %.1f ms (main thread CPU %.1f ms), %s %.0f"
                                                                      : "longest frame %.1f ms (main thread CPU %.1f ms), %s %.3g";
    std::snprintf(text, sizeof text, format, 1000 * longest, 1000 * cpu, extra, value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--scenario") == 0) {
        for (const Scenario& scenario : Scenarios()) {
            if (scenario.name == std::string(argv[2])) {
                return scenario.run();
            }
        }
        return 2;
    }
    const std::string ours = "/proc/self/exe";
    const std::string beside = argc == 3 && std::strcmp(argv[1], "--beside") == 0 ? argv[2] : "";
    constexpr int kLimitSeconds = 150;
    for (const Scenario& scenario : Scenarios()) {
        const std::string mine = RunApart(ours, scenario.name, kLimitSeconds);
        std::printf("%-22s this build:   %s\n", scenario.name, Figure(mine, kLimitSeconds, scenario.extra).c_str());
        if (!beside.empty()) {
            const std::string theirs = RunApart(beside, scenario.name, kLimitSeconds);
            std::printf("%-22s beside:       %s\n", "", Figure(theirs, kLimitSeconds, scenario.extra).c_str());
            double mineLongest = 0;
            double theirsLongest = 0;
            if (std::sscanf(mine.c_str(), "%lf", &mineLongest) == 1 &&
                std::sscanf(theirs.c_str(), "%lf", &theirsLongest) == 1 && mineLongest > 0) {
                std::printf("%-22s longest frame beside / this build: %.1f\n", "", theirsLongest / mineLongest);
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
