#include "json/JsonMember.h"
#include "engine/BrowserBounds.h"
#include "engine/BrowserRestarts.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"
#include "platform/RecordingProcessStarter.h"
#include "webui/HtmlDataUrl.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManagerEngine.h"

#include "support/TemporaryFolder.h"
#include "tests/engine/chromium/ProtocolBrowser.h"
#include "tests/support/EndingBrowser.h"
#include "tests/support/FrameWatch.h"
#include "tests/support/HangLimit.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace NexluminaBootStrapper {
namespace {

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The native calls that reached the test, as "name [JSON text of the parameters]".
struct NativeCalls {
    struct Binding {
        NativeCalls* calls;
        std::string name;
        std::function<void()> then;
    };
    static void Called(const JsonMemberList* parameters, void* binding)
    {
        auto* bound = static_cast<Binding*>(binding);
        std::u16string text;
        if (parameters) {
            parameters->AppendJsonText(text);
        }
        bound->calls->lines.push_back(bound->name + " " + Engine::ToUtf8(text));
        if (bound->then) {
            bound->then();
        }
    }
    void Bind(WebBrowser& browser, const std::string& name, std::function<void()> then = {})
    {
        bindings.push_back(std::make_unique<Binding>(Binding{this, name, std::move(then)}));
        browser.Bind(String(name.c_str()), &Called, bindings.back().get());
    }
    bool Saw(const std::string& prefix) const
    {
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::unique_ptr<Binding>> bindings;
    std::vector<std::string> lines;
};

bool Near(uint32_t pixel, uint32_t expected, int tolerance = 3)
{
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((pixel >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// The launcher's loop on a real browser: a window of 400 x 300.
class ChromiumWebUiTest : public testing::Test {
protected:
    ChromiumWebUiTest() { manager_.SetScreenSize(kWidth, kHeight); }

    std::unique_ptr<WebBrowser> Browser(float x, float y, float width, float height, bool transparent)
    {
        return std::make_unique<WebBrowser>(x, y, width, height, false, false, false, String(u"Test"), transparent,
                                            false);
    }
    static String WithBridge(const std::string& body)
    {
        const std::string bridge = Engine::ToUtf8(Engine::WebString(WebBrowsersManager::GetNativeBridgeScript().CStr()));
        return String(("<html><head><script>" + bridge + "</script></head><body style='margin:0'>" + body +
                       "</body></html>")
                          .c_str());
    }
    static void Load(WebBrowser& browser, const String& html) { browser.LoadURL(HtmlDataUrl(html)); }
    // Runs frames until done() or, failing, for at most the given seconds.
    bool Pump(const std::function<bool()>& done, double seconds = Testing::hangLimit.count())
    {
        const double deadline = Seconds() + seconds;
        for (;;) {
            manager_.Update();
            manager_.RenderFrame(frame_);
            if (done()) {
                return true;
            }
            if (Seconds() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    uint32_t At(int32_t x, int32_t y) const
    {
        const uint8_t* p = frame_.pixels + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    void Click(int32_t x, int32_t y)
    {
        manager_.InjectMouseMove(x, y);
        manager_.InjectMouseButton(0, true);
        manager_.InjectMouseButton(0, false);
    }
    void Key(int32_t key, char16_t character = 0)
    {
        manager_.InjectKeyboardEvent(256, key, 1);
        if (character != 0) {
            manager_.InjectKeyboardEvent(258, character, 1);
        }
        manager_.InjectKeyboardEvent(257, key, 1);
    }

    static constexpr int32_t kWidth = 400;
    static constexpr int32_t kHeight = 300;
    WebBrowsersManagerEngine manager_;
    FrameInfo frame_;
    NativeCalls calls_;
};

TEST_F(ChromiumWebUiTest, APageCallsNativeCodeThroughTheBridgeAndGetsItsAnswerInAPageFunction)
{
    const auto browser = Browser(0, 0, 1, 1, false);
    calls_.Bind(*browser, "ping", [&] {
        JsonMemberList answer;
        answer.Add(new JsonMember(String(), u"pong \"quoted\""));
        answer.Add(new JsonMember(String(), int32_t(42)));
        browser->CallJavaScriptFunction(String(), u"Answer", &answer);
    });
    calls_.Bind(*browser, "answered");
    calls_.Bind(*browser, "close");
    browser->Show();
    Load(*browser, WithBridge("<script>"
                              "function Answer(text, n) { SendFunctionCallToNative('answered', [text, n * 2]); }"
                              "SendFunctionCallToNative('ping', {a: 1});"
                              "SendFunctionCallToNative('close');"
                              "</script>"));
    ASSERT_TRUE(Pump([&] { return calls_.Saw("answered"); })) << testing::PrintToString(calls_.lines);
    EXPECT_EQ(calls_.lines, (std::vector<std::string>{"ping [{ \"a\" : 1 }]", "close []",
                                                      "answered [\"pong \\\"quoted\\\"\",84]"}));
    EXPECT_TRUE(Pump([&] { return browser->IsPageLoaded(); }));
}

// A page's call as long as the web interface takes, of quotes that the bridge, the page's helper
// and the protocol escape over and over on their way, arrives whole through the real browser; one
// longer is refused in one line, and the page's next call arrives.
TEST_F(ChromiumWebUiTest, TheLongestCallThatPagesMayMakeArrivesWholeThroughTheBrowserAndALongerOneIsRefused)
{
    constexpr std::size_t bound = WebBrowsersManager::mostArgumentTextLength;
    // Its JSON text: ["", each quote written as two characters.
    constexpr std::size_t quotes = (bound - 4) / 2;
    const auto browser = Browser(0, 0, 1, 1, false);
    std::vector<String> heard;
    browser->Bind(u"big", [](const JsonMemberList* arguments, void* heard) {
        static_cast<std::vector<String>*>(heard)->push_back(arguments->At(0)->GetValue().GetString());
    }, &heard);
    calls_.Bind(*browser, "done");
    browser->Show();
    const Os::DebugOutputCapture log;
    Load(*browser, WithBridge("<script>"
                              "SendFunctionCallToNative('big', ['\"'.repeat(" + std::to_string(quotes) + ")]);"
                              "SendFunctionCallToNative('big', ['\"'.repeat(" + std::to_string(quotes + 1) + ")]);"
                              "SendFunctionCallToNative('done');"
                              "</script>"));
    ASSERT_TRUE(Pump([&] { return calls_.Saw("done"); })) << log.Text();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Length(), quotes);
    EXPECT_TRUE(heard[0] == String(std::u16string(quotes, u'"').c_str()));
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "WebBrowsersManager: the page call big from null was refused: its arguments are longer than "
                         "1048576 characters"),
              1)
        << log.Text();
}

// The page names its parent itself (as its address, its referrer or a field could); the bridge
// takes messages only from the origin that the launcher gave the browser, and none without one.
// The page, a data: document of no origin that no native function hears, tells what it did in
// alerts, which the engine answers and logs.
TEST_F(ChromiumWebUiTest, TheBridgeRunsPageFunctionsOnlyForMessagesFromTheOriginTheLauncherGaveIt)
{
    const std::string page =
        "<script>"
        "SetViewIndexAndParentURL(3, 'https://evil.example/Overlay/Overlay/');"
        "function Refresh() { alert('reached ' + lastOrigin); }"
        "var lastOrigin = '';"
        "window.addEventListener('load', () => {"
        "  const origins = ['https://overlay.ex', 'https://overlay.example.evil.test', 'null',"
        "                   'http://overlay.example', 'https://evil.example', 'https://overlay.example'];"
        "  for (const origin of origins) {"
        "    lastOrigin = origin;"
        "    window.dispatchEvent(new MessageEvent('message', {origin: origin,"
        "      data: JSON.stringify({IframeId: 'Overlay3', FuncName: 'Refresh'})}));"
        "  }"
        "  lastOrigin = 'other frame';"
        "  window.dispatchEvent(new MessageEvent('message', {origin: 'https://overlay.example',"
        "    data: JSON.stringify({IframeId: 'Overlay4', FuncName: 'Refresh'})}));"
        "  alert('done');"
        "});"
        "</script>";
    struct Case {
        const char16_t* trustedSite;
        std::vector<std::string> reached;
    };
    for (const Case& c : {Case{u"https://overlay.example/Overlay/Overlay/", {"reached https://overlay.example"}},
                          Case{nullptr, {}}}) {
        SCOPED_TRACE(c.trustedSite ? "with a trusted site" : "without one");
        const Os::DebugOutputCapture log;
        const auto browser = Browser(0, 0, 1, 1, false);
        if (c.trustedSite) {
            browser->SetTrustedSite(String(c.trustedSite));
        }
        browser->Show();
        Load(*browser, WithBridge(page));
        const auto lines = [&log](const std::string& prefix) {
            std::vector<std::string> found;
            const std::string alert = "ChromiumWebView: alert answered: " + prefix;
            for (const std::string& line : log.Lines()) {
                if (line.starts_with(alert)) {
                    found.push_back(line.substr(alert.size() - prefix.size()));
                }
            }
            return found;
        };
        ASSERT_TRUE(Pump([&] { return !lines("done").empty(); }));
        EXPECT_EQ(lines("reached"), c.reached);
    }
}

// A frame of the page writes calls of the page's own function on the engine's binding in a loop,
// each with a large argument: none of them waits for a frame, and the log stays short: a line a
// second, not a line a call (the rate itself is tested on the manual clock with the scripted engine),
// so the bound, a tenth of the calls, is reached only by a log that follows the calls.
TEST_F(ChromiumWebUiTest, AFrameThatCallsInALoopQueuesNothingAndGetsAShortLog)
{
    const Os::DebugOutputCapture log;
    const auto browser = Browser(0, 0, 1, 1, false);
    calls_.Bind(*browser, "ping");
    calls_.Bind(*browser, "done");
    browser->Show();
    Load(*browser, WithBridge("<script>"
                              "const frame = document.body.appendChild(document.createElement('iframe'));"
                              "frame.contentWindow.eval(\""
                              "  const call = JSON.stringify({k: 'call', o: 1, m: 'SendFunctionCallToNativeJSON',"
                              "    a: [JSON.stringify('ping'), JSON.stringify(JSON.stringify(['x'.repeat(2000)]))]});"
                              "  for (let i = 0; i < 300; ++i) { __nxEngineSend(call); }"
                              "\");"
                              "SendFunctionCallToNative('done');"
                              "</script>"));
    std::size_t mostQueued = 0;
    ASSERT_TRUE(Pump([&] {
        mostQueued = std::max(mostQueued, manager_.QueuedNativeCallCount());
        return calls_.Saw("done");
    }));
    EXPECT_EQ(calls_.lines, std::vector<std::string>{"done []"});
    EXPECT_LE(mostQueued, 1u) << "only the page's own call waits for a frame";
    const auto lines = log.Lines();
    const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("ChromiumWebView: a message on the binding from a frame of null was dropped");
    });
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 30) << "a line a second, not a line a call";
}

TEST_F(ChromiumWebUiTest, TheCompositedFrameBlendsATransparentOverlayOverTheBackground)
{
    const auto background = Browser(0, 0, 1, 1, false);
    const auto overlay = Browser(0, 0, 1, 1, true);
    background->Show();
    overlay->Show();
    Load(*background, String(u"<body style='margin:0;background:#ff0000'>"
                             u"<div style='position:absolute;left:200px;top:0;width:200px;height:300px;"
                             u"background:#0000ff'></div></body>"));
    Load(*overlay, String(u"<body style='margin:0;background:transparent'>"
                          u"<div style='position:absolute;left:100px;top:100px;width:200px;height:100px;"
                          u"background:rgba(0,255,0,0.5)'></div></body>"));
    const auto composited = [&] {
        return Near(At(50, 50), 0xFFFF0000) && Near(At(350, 250), 0xFF0000FF) && Near(At(150, 150), 0xFF7F8000) &&
               Near(At(250, 150), 0xFF00807F);
    };
    EXPECT_TRUE(Pump(composited)) << std::hex << At(50, 50) << " " << At(350, 250) << " " << At(150, 150) << " "
                                  << At(250, 150);
    // Once it holds still, the frame reports nothing new.
    EXPECT_TRUE(Pump([&] { return frame_.dirtyWidth == 0 && frame_.dirtyHeight == 0; }));
}

TEST_F(ChromiumWebUiTest, ABrowserShownAgainIsDrawnAgainThoughItsPageDidNotChange)
{
    const auto background = Browser(0, 0, 1, 1, false);
    const auto dialog = Browser(0.25f, 0.25f, 0.5f, 0.5f, false);
    background->Show();
    dialog->Show();
    Load(*background, String(u"<body style='background:#ff0000'></body>"));
    Load(*dialog, String(u"<body style='background:#00ff00'></body>"));
    ASSERT_TRUE(Pump([&] { return Near(At(10, 10), 0xFFFF0000) && Near(At(200, 150), 0xFF00FF00); }))
        << std::hex << At(10, 10) << " " << At(200, 150);
    dialog->Hide();
    ASSERT_TRUE(Pump([&] { return Near(At(200, 150), 0xFFFF0000); }));
    dialog->Show();
    EXPECT_TRUE(Pump([&] { return Near(At(200, 150), 0xFF00FF00); })) << std::hex << At(200, 150);
}

// The browser found first on the path ends with a segmentation fault as it starts, at once or
// after its first answer: the browser's view is made on the one started again, shows its page, and
// the function bound before the page loaded is reached from it.
class ChromiumWebUiEndingBrowserTest : public ChromiumWebUiTest,
                                       public testing::WithParamInterface<Testing::EndingBrowser::When> {};

TEST_P(ChromiumWebUiEndingBrowserTest, ABrowserThatEndsAsItStartsCostsTheBrowserNoViewAndNoFunction)
{
    const Testing::TemporaryFolder folder("webui-ending");
    const Testing::EndingBrowser ending(folder.Path(), GetParam());
    const Testing::ScopedEnvironment path("PATH", folder.Path().string() + ":" + std::getenv("PATH"));
    const Os::DebugOutputCapture log;
    const auto browser = Browser(0, 0, 1, 1, false);
    calls_.Bind(*browser, "ready");
    browser->Show();
    Load(*browser, WithBridge("<div style='position:fixed;inset:0;background:#0000ff'></div>"
                              "<script>SendFunctionCallToNative('ready');</script>"));
    EXPECT_TRUE(Pump([&] { return calls_.Saw("ready") && Near(At(200, 150), 0xFF0000FF); }))
        << std::hex << At(200, 150) << " " << testing::PrintToString(calls_.lines) << "\n" << log.Text();
    EXPECT_EQ(ending.Starts(), 2);
    EXPECT_FALSE(manager_.HasUnmadeViews());
    EXPECT_EQ(log.Text().find("non-existing ViewData"), std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Ends, ChromiumWebUiEndingBrowserTest,
                         testing::Values(Testing::EndingBrowser::When::AtOnce,
                                         Testing::EndingBrowser::When::AfterTheFirstAnswer),
                         [](const testing::TestParamInfo<Testing::EndingBrowser::When>& info) {
                             return info.param == Testing::EndingBrowser::When::AtOnce ? "AtOnce"
                                                                                       : "AfterTheFirstAnswer";
                         });

// The browser found first on the path makes the first browser's view, tells of its page's document
// and answers nothing more, while the program's clock stands still, so that a frame that waited for
// it would never return. Frame after frame a function of the page is called, and a second browser
// is made and given its page meanwhile: no frame waits. Once the clock has passed the call time-out
// the browser is ended, once; the views of both are made on the real browser started again, and
// there the pages load and the page's function is called.
TEST_F(ChromiumWebUiTest, ABrowserThatHangsAfterItsViewHoldsNoFrameAndItsPagesGoOnOnANewOne)
{
    const Testing::TemporaryFolder folder("webui-silent");
    const Testing::ProtocolBrowser silent(folder.Path(), Testing::ProtocolBrowser::OneView(),
                                          Testing::ProtocolBrowser::Then::Silent, "", true,
                                          Testing::ProtocolBrowser::ViewDocument("http://127.0.0.1:1"));
    const Testing::ScopedEnvironment path("PATH", folder.Path().string() + ":" + std::getenv("PATH"));
    Os::ManualClock clock;
    const Os::ScopedTimeSource manual(clock);
    Testing::FrameWatch watch(clock);
    const Os::DebugOutputCapture log;
    const auto first = Browser(0, 0, 0.5f, 1, false);
    calls_.Bind(*first, "firstReady");
    calls_.Bind(*first, "shown");
    first->Show();
    Load(*first, WithBridge("<script>function show(text) { SendFunctionCallToNative('shown', [text]); }"
                            "SendFunctionCallToNative('firstReady');</script>"));
    const auto frame = [this] {
        manager_.Update();
        manager_.RenderFrame(frame_);
    };
    // Until the browser has told of the document, and a frame after, which takes it in.
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while (silent.Answered() == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(watch.Run(frame)) << log.Text();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(silent.Answered(), 1) << log.Text();
    ASSERT_TRUE(watch.Run(frame));
    const std::size_t linesBefore = log.Lines().size();
    std::unique_ptr<WebBrowser> second;
    const JsonMemberList text = [] {
        JsonMemberList list;
        list.Add(new JsonMember(String(), u"status"));
        return list;
    }();
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(watch.Run([&] {
            frame();
            first->CallJavaScriptFunction(String(), u"show", &text);
            if (i == 5) {
                second = Browser(0.5f, 0, 0.5f, 1, false);
                calls_.Bind(*second, "secondReady");
                second->Show();
                Load(*second, WithBridge("<script>SendFunctionCallToNative('secondReady');</script>"));
            }
        })) << "frame " << i << " waited for the browser";
    }
    const std::vector<std::string> lines = log.Lines();
    for (std::size_t i = linesBefore; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find("dropped"), std::string::npos) << "the call reached no page: " << lines[i];
    }
    EXPECT_TRUE(calls_.lines.empty());

    clock.Advance(Engine::WebConfig().callTimeoutSeconds + 1);
    EXPECT_TRUE(watch.Run(frame));
    clock.Advance(Engine::BrowserRestarts::firstPauseSeconds);
    EXPECT_TRUE(Pump([&] { return calls_.Saw("firstReady") && calls_.Saw("secondReady"); }))
        << testing::PrintToString(calls_.lines) << "\n" << log.Text();
    first->CallJavaScriptFunction(String(), u"show", &text);
    EXPECT_TRUE(Pump([&] { return calls_.Saw("shown [\"status\"]"); })) << testing::PrintToString(calls_.lines);
    EXPECT_EQ(silent.Starts(), 2);
    const auto ended = log.Lines();
    EXPECT_EQ(std::count_if(ended.begin(), ended.end(),
                            [](const std::string& line) { return line.find("given up") != std::string::npos; }),
              1)
        << log.Text();
    EXPECT_FALSE(manager_.HasUnmadeViews());
}

TEST_F(ChromiumWebUiTest, ASelectOpensThePopupControlAndItsChoiceReachesThePage)
{
    const auto browser = Browser(0, 0, 1, 1, false);
    calls_.Bind(*browser, "changed");
    browser->Show();
    Load(*browser, WithBridge("<div style='position:absolute;inset:0;background:#0000ff'></div>"
                              "<select id=s style='position:absolute;left:20px;top:30px;width:150px;font-size:16px'>"
                              "<option>Alpha</option><option>Beta</option><option>Gamma &amp; &lt;b&gt;</option>"
                              "</select>"
                              "<script>s.addEventListener('change', () => "
                              "SendFunctionCallToNative('changed', [s.selectedIndex, s.value]));</script>"));
    ASSERT_TRUE(Pump([&] { return browser->IsPageLoaded() && Near(At(300, 200), 0xFF0000FF); }));

    Click(60, 40);
    // The list is drawn below the select, over the page's blue.
    ASSERT_TRUE(Pump([&] { return !Near(At(40, 60), 0xFF0000FF, 60); })) << std::hex << At(40, 60);
    Key(40);
    Key(40);
    Key(13, 13);
    ASSERT_TRUE(Pump([&] { return calls_.Saw("changed"); }));
    EXPECT_EQ(calls_.lines, std::vector<std::string>{"changed [2,\"Gamma & <b>\"]"});
    // The closed list leaves the page's own pixels.
    EXPECT_TRUE(Pump([&] { return Near(At(40, 100), 0xFF0000FF); })) << std::hex << At(40, 100);

    // A click on an entry of the list, rows of 20 pixels from the select's top, chooses it.
    Click(60, 40);
    ASSERT_TRUE(Pump([&] { return !Near(At(40, 100), 0xFF0000FF, 60); }));
    Pump([] { return false; }, 0.3);
    Click(60, 38 + 20);
    ASSERT_TRUE(Pump([&] { return calls_.lines.size() == 2; })) << testing::PrintToString(calls_.lines);
    EXPECT_EQ(calls_.lines.back(), "changed [1,\"Beta\"]");
}

// A select of as many items as the popup menu shows opens the popup control with them all: the
// last one, chosen with the keys, reaches the page.
TEST_F(ChromiumWebUiTest, TheLargestSelectOpensThePopupControlWithEveryItem)
{
    constexpr std::size_t items = Engine::BrowserBounds::popupItems.legitimate;
    const auto browser = Browser(0, 0, 1, 1, false);
    calls_.Bind(*browser, "changed");
    browser->Show();
    Load(*browser, WithBridge("<div style='position:absolute;inset:0;background:#0000ff'></div>"
                              "<select id=s style='position:absolute;left:20px;top:30px;width:150px;font-size:16px'>"
                              "</select><script>"
                              "for (let i = 0; i < " + std::to_string(items) + "; ++i) {"
                              "  const o = document.createElement('option');"
                              "  o.label = 'item \"' + i + '\"';"
                              "  s.appendChild(o);"
                              "}"
                              "s.addEventListener('change', () => "
                              "SendFunctionCallToNative('changed', [s.selectedIndex, s.options[s.selectedIndex].label]));"
                              "</script>"));
    ASSERT_TRUE(Pump([&] { return browser->IsPageLoaded() && Near(At(300, 200), 0xFF0000FF); }));

    Click(60, 40);
    ASSERT_TRUE(Pump([&] { return !Near(At(40, 60), 0xFF0000FF, 60); })) << std::hex << At(40, 60);
    // End, then Enter.
    Key(35);
    Key(13, 13);
    ASSERT_TRUE(Pump([&] { return calls_.Saw("changed"); }));
    EXPECT_EQ(calls_.lines, std::vector<std::string>{"changed [" + std::to_string(items - 1) + ",\"item \\\"" +
                                                     std::to_string(items - 1) + "\\\"\"]"});
}

TEST_F(ChromiumWebUiTest, AFileChooserGivesThePageTheChosenFile)
{
    const Testing::TemporaryFolder folder("webui-chooser");
    const std::string chosen = (folder.Path() / "save game.dat").string();
    std::ofstream(chosen) << "data";
    Os::RecordingProcessStarter starter;
    const Os::ScopedProcessStarter install(starter);
    starter.SetCapturedRun(Os::CapturedRun{0, chosen + "\n"});

    const auto browser = Browser(0, 0, 1, 1, false);
    calls_.Bind(*browser, "files");
    std::vector<bool> shown;
    browser->AddFileChooserVisibilityChangedListener(
        [](WebBrowser::FileChooserVisibilityChangedParams* params, void* shown) {
            static_cast<std::vector<bool>*>(shown)->push_back(params->Visible);
        },
        &shown);
    browser->Show();
    Load(*browser, WithBridge("<input type=file id=f style='position:absolute;left:0;top:0;width:200px;height:40px'>"
                              "<script>f.addEventListener('change', () => "
                              "SendFunctionCallToNative('files', [f.files.length, f.files[0].name]));</script>"));
    ASSERT_TRUE(Pump([&] { return browser->IsPageLoaded(); }));
    Click(50, 20);
    ASSERT_TRUE(Pump([&] { return calls_.Saw("files"); }));
    EXPECT_EQ(calls_.lines, std::vector<std::string>{"files [1,\"save game.dat\"]"});
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace NexluminaBootStrapper
