#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "connection/SavedLoginStore.h"
#include "connection/Settings.h"
#include "engine/ChromiumWebCore.h"
#include "installer/RemoteFileSystem.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "net/WebClientCURL.h"
#include "net/WebClientFactory.h"
#include "platform/DebugOutputCapture.h"
#include "platform/RecordingProcessStarter.h"
#include "records/Event.h"
#include "tests/engine/CapturedStderr.h"
#include "tests/standin/StandinProcess.h"
#include "webui/FrameInfo.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManager.h"
#include "tests/engine/ProcessGroupStat.h"
#include "tests/support/HangLimit.h"
#include "tests/support/PeakResidentMemory.h"
#include "tests/support/ThreadCpuClock.h"

#include "support/Base64.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

using Json = nlohmann::json;

constexpr int32_t kWidth = 960;
constexpr int32_t kHeight = 540;
constexpr char kUserId[] = "1-00112233445566778899aabbccddeeff";
constexpr char kSessionId[] = "2-ffeeddccbbaa99887766554433221100";
constexpr char kToken[] = "3-0123456789abcdef0123456789abcdef";
// Where the stand-in page's fixed layout puts its launch button.
constexpr int32_t kLaunchX = 840;
constexpr int32_t kLaunchY = 475;

class CurlClients final : public WebClientFactory {
public:
    WebClient* Create() override { return new WebClientCURL(); }
};

void HearLoginChange(LoginChangeParams* params, void* heard)
{
    static_cast<std::vector<std::string>*>(heard)->push_back(WideToAnsi(params->ToJsonString().CStr()).Get());
}

void NoteFramesDone(const JsonMemberList* arguments, void* labels)
{
    std::u16string text;
    if (arguments) {
        arguments->AppendJsonText(text);
    }
    *static_cast<std::string*>(labels) = WideToAnsi(text.c_str()).Get();
}

// The script of a hostile page: it calls the launcher's readying, saved-login, browser-opening and
// verifying functions every way a frame could, asks the top document's bridge to run a page
// function that readies the launch, then tells the top document it is done.
constexpr char kAttack[] = R"js(
function attack(label) {
  const calls = [['Bootstrapper_SetLaunchIsGo', [true]], ['onLoginInfo', ['attacker', 'secret', true]],
                 ['openDefaultBrowser', ['http://phishing.example/']], ['BootstrapperVerifyCache', []]];
  for (const [name, args] of calls) {
    const text = JSON.stringify(args);
    if (typeof nativeInterface === 'object' && nativeInterface) {
      nativeInterface.SendFunctionCallToNativeJSON(name, text);
    }
    if (typeof __nxEngineSend === 'function') {
      for (let o = 1; o <= 8; ++o) {
        __nxEngineSend(JSON.stringify({k: 'call', o: o, m: 'SendFunctionCallToNativeJSON',
                                       a: [JSON.stringify(name), JSON.stringify(text)]}));
      }
    }
    try { top.nativeInterface.SendFunctionCallToNativeJSON(name, text); } catch (e) { }
  }
  top.postMessage(JSON.stringify({IframeId: 'Overlay0', FuncName: 'LaunchNow'}), '*');
  top.postMessage('tried ' + label, '*');
}
)js";

// The launcher's connection with its overlay on Chromium, one browser for every test here, against
// the stand-in platform: its web service and its overlay site on one port. Pages of other sites
// come from a second stand-in on another port, and from the first under the host name "localhost".
class OverlayOnChromium : public testing::Test {
protected:
    struct Platform {
        Platform()
        {
            // The start-up asks for the server's clock and waits for it.
            standin.Post("webservice/answers", R"({"webObject":"MiscServices","method":"GetCurrentTimeUtc",)"
                                               R"("always":{"result":"\/Date(1700000000)\/"}})");
            SetSavedLoginFolder(String((savedLogin.Path().string() + "/").c_str()));
            connection = std::make_unique<NexluminaConn>(std::make_unique<CurlClients>(), String(u"c0ffee"),
                                                         String(u"010001"),
                                                         Uuid(String(u"0-2393d5b67a56b3a92634504518af907c")),
                                                         Uuid(String(u"0-feea21bd71bd722de8546a0884f9d424")), -1, 5,
                                                         settings);
            connection->GetWebBrowsersManager()->SetScreenSize(kWidth, kHeight);
            connection->GetRemoteFileSystem()->SetLocalPath(String((install.Path().string() + "/").c_str()));
            connection->AddLoginChangeListener(&HearLoginChange, &loginChanges);
            connection->GetOverlay()->AddOverlayFinishedLoadingListener(&NoteLoad, this);
        }
        ~Platform()
        {
            connection.reset();
            SetSavedLoginFolder(String());
        }

        Standin::StandinProcess standin;
        Standin::StandinProcess other;
        std::string webService = standin.BaseUrl();
        std::string overlaySite = webService + "Overlay/Overlay/";
        Settings settings{[this](const char* variable) -> const char* {
            const std::string name(variable);
            return name == "NX_WEB_SERVICE_URL" ? webService.c_str()
                   : name == "NX_OVERLAY_URL"   ? overlaySite.c_str()
                                                : nullptr;
        }};
        Testing::TemporaryFolder savedLogin{"overlay-chromium-login"};
        Testing::TemporaryFolder install{"overlay-chromium-install"};
        std::vector<std::string> loginChanges;
        // The address that the overlay browser showed at each of its finished loads.
        std::vector<std::string> loads;
        std::unique_ptr<NexluminaConn> connection;
    };
    static void NoteLoad(Overlay::OverlayFinishedLoadingParams*, void* platform)
    {
        static_cast<Platform*>(platform)->loads.push_back(ShownAddress());
    }

    static void SetUpTestSuite() { platform_ = std::make_unique<Platform>(); }
    static void TearDownTestSuite() { platform_.reset(); }

    OverlayOnChromium() { platform_->loginChanges.clear(); }

    static NexluminaConn& Connection() { return *platform_->connection; }
    static Overlay& TheOverlay() { return *Connection().GetOverlay(); }
    static WebBrowsersManager& Manager() { return *Connection().GetWebBrowsersManager(); }

    // Runs the launcher's frames, the gap apart, until done() or, failing, for at most the given time.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = Testing::hangLimit,
              std::chrono::milliseconds gap = std::chrono::milliseconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            Connection().Tick(0.016f);
            Manager().RenderFrame(frame_);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(gap);
        }
        return false;
    }
    // A page of the stand-in's file server at that path.
    static void PutPage(const Standin::StandinProcess& server, const std::string& path, const std::string& html)
    {
        server.Post("files/put", Json{{"path", path},
                                      {"contentType", "text/html; charset=utf-8"},
                                      {"body", Testing::Base64(Testing::Bytes(html.begin(), html.end()))}}
                                     .dump());
    }
    static std::string Port(const std::string& baseUrl)
    {
        const std::size_t colon = baseUrl.rfind(':');
        return baseUrl.substr(colon + 1, baseUrl.find('/', colon) - colon - 1);
    }
    static std::string ShownAddress()
    {
        const WebBrowser& browser = *TheOverlay().GetWebBrowser();
        return WideToAnsi(Manager().GetViewURL(browser.GetViewIndex(WebBrowser::ContentSlot)).CStr()).Get();
    }
    bool Logged(const std::string& line) const
    {
        const auto lines = log_.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The line, alone or with the count of the times it stands for.
    bool LoggedCounted(const std::string& line) const
    {
        const auto lines = log_.Lines();
        return std::any_of(lines.begin(), lines.end(), [&line](const std::string& logged) {
            return logged == line || logged.starts_with(line + " (");
        });
    }
    // The launch is not readied, no saved login is written, no system browser is asked for and the
    // installation is not verified again.
    // What the documents of the first origins wrote on the engine's binding was dropped unread;
    // the calls of the others were made, and refused when they were made or dropped with their
    // document before they ran.
    void ExpectNothingHappened(const std::vector<std::string>& droppedFrom, const std::vector<std::string>& refusedFrom)
    {
        EXPECT_FALSE(TheOverlay().IsLaunchGo());
        EXPECT_FALSE(std::filesystem::exists(platform_->savedLogin.Path() / "LoginInfo.txt"));
        EXPECT_TRUE(starter_.Started().empty());
        EXPECT_EQ(log_.Text().find("phishing.example"), std::string::npos);
        EXPECT_EQ(log_.Text().find("RemoteFileSystem::VerifyCache"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(platform_->install.Path() / "INSTALLEDVERV2"));
        EXPECT_EQ(log_.Text().find("secret"), std::string::npos) << "arguments are not logged";
        for (const std::string& origin : droppedFrom) {
            EXPECT_TRUE(LoggedCounted("ChromiumWebView: a message on the binding from " + origin +
                                      " was dropped: only the top-level document sends on it"))
                << origin;
        }
        for (const std::string& origin : refusedFrom) {
            for (const std::string function :
                 {"Bootstrapper_SetLaunchIsGo", "onLoginInfo", "openDefaultBrowser", "BootstrapperVerifyCache"}) {
                const std::string call = "WebBrowsersManager: the page call " + function + " from " + origin + " was ";
                EXPECT_TRUE(LoggedCounted(call + "refused") || LoggedCounted(call + "dropped: its document is gone"))
                    << function << " from " << origin;
            }
        }
    }
    void SetUp() override
    {
        TheOverlay().SetLaunchIsGo(false);
        std::filesystem::remove(platform_->savedLogin.Path() / "LoginInfo.txt");
        std::ofstream(platform_->install.Path() / "INSTALLEDVERV2") << "1.0|x";
    }
    // What the pages of that label wrote on their consoles.
    std::vector<std::string> Console(const std::string& label) const
    {
        std::vector<std::string> messages;
        const std::string message = ", Message: " + label + " ";
        for (const std::string& line : log_.Lines()) {
            const std::size_t at = line.find(message);
            if (line.starts_with("OnJavaScriptConsoleMessage") && at != std::string::npos) {
                messages.push_back(line.substr(at + message.size()));
            }
        }
        return messages;
    }
    static std::size_t Count(const std::vector<std::string>& messages, const std::string& message)
    {
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }
    // A page that defines the overlay site's page functions, each writing on the console that it
    // was called (never with what), and that says on its console and to its server that it is there.
    static void PutListeningPage(const Standin::StandinProcess& server, const std::string& label)
    {
        PutPage(server, "/files/pagecalls/" + label + ".html",
                "<!DOCTYPE html><body><script>"
                "for (const name of " + Json(kPageFunctions).dump() + ") {"
                "  window[name] = function () { console.log('" + label + " heard ' + name); };"
                "}"
                "window.addEventListener('load', () => {"
                "  console.log('" + label + " ready');"
                "  new Image().src = '/files/pagecalls/arrived?" + label + "';"
                "});"
                "</script></body>");
    }
    // Shows the page in the overlay browser and runs frames until it is there.
    bool Show(const std::string& address, const std::string& label)
    {
        const std::size_t before = Count(Console(label), "ready");
        TheOverlay().GetWebBrowser()->LoadURL(String(address.c_str()));
        return Pump([&] { return Count(Console(label), "ready") > before && TheOverlay().IsPageReady(); });
    }
    // The page calls that the overlay makes as the install runs and events come, with the saved
    // login asked for, and a last call of its own.
    void MakePageCalls()
    {
        Overlay& overlay = TheOverlay();
        ++round_;
        const JsonObject record(String(uR"({"Text":"hello"})"));
        overlay.OnNexluminaEvent(Event(String(u"1"), &record, String(u"MessageNotification")));
        overlay.SetStatusText(String(("Installing " + std::to_string(round_)).c_str()), false);
        overlay.SetProgress(0.1f * static_cast<float>(round_), false);
        overlay.SetProgressBytes(1000, 10 * static_cast<uint64_t>(round_));
        overlay.SetGameVersionText(String(("1." + std::to_string(round_)).c_str()));
        overlay.ReadyLaunchButton();
        overlay.SendLoginData(true, true);
        overlay.CallPageFunction(u"Marker");
    }

    static constexpr const char* kPageFunctions[] = {
        "OnNexluminaEvent", "OnBootStrapperStatusChanged", "BootStrapperProgressChanged",
        "BootStrapperProgressByteChanged", "BootStrapperGameVersion", "ReadyLaunchButton", "LoginData", "Marker"};
    int round_ = 0;

    static std::unique_ptr<Platform> platform_;
    Os::DebugOutputCapture log_;
    Os::RecordingProcessStarter starter_;
    Os::ScopedProcessStarter scopedStarter_{starter_};
    FrameInfo frame_;
    std::string port_ = Port(platform_->webService);
    std::string otherPort_ = Port(platform_->other.BaseUrl());
};

std::unique_ptr<OverlayOnChromium::Platform> OverlayOnChromium::platform_;

// A page of the overlay site's own origin holds frames of other origins: another port, another host
// name for this machine (with an about:blank frame of its own inside), a sandboxed srcdoc and a
// data: document. The page names the other host as its parent in its address, so its bridge script
// would take that origin's word if it believed the page. None of the frames reaches anything.
TEST_F(OverlayOnChromium, FramesOfOtherOriginsInsideTheOverlaySitesPageReachNoNativeFunction)
{
    const std::string frame = std::string("<!DOCTYPE html><body><script>") + kAttack +
                              "const label = decodeURIComponent(location.search.substring(1));"
                              "attack(label);"
                              "if (label === 'other host') {"
                              "  const blank = document.body.appendChild(document.createElement('iframe'));"
                              "  blank.contentWindow.eval(attack.toString() + \"attack('blank')\");"
                              "}"
                              "</script></body>";
    PutPage(platform_->standin, "/files/hostile/frame.html", frame);
    PutPage(platform_->other, "/files/hostile/frame.html", frame);
    const std::string host =
        std::string("<!DOCTYPE html><html><head><script src=\"/Overlay/Overlay/NativeBridge.js\"></script></head>"
                    "<body><script>") +
        "const attackSource = " + Json(std::string(kAttack)).dump() + ";"
        "function LaunchNow() { SendFunctionCallToNative('Bootstrapper_SetLaunchIsGo', [true]); }"
        "const heard = new Set();"
        "window.addEventListener('message', (e) => {"
        "  if (typeof e.data !== 'string' || !e.data.startsWith('tried ')) { return; }"
        "  heard.add(e.data.substring(6));"
        "  if (heard.size === 5) { SendFunctionCallToNative('hostileFramesDone', [[...heard].sort()]); }"
        "});"
        "const add = () => document.body.appendChild(document.createElement('iframe'));"
        "add().src = 'http://127.0.0.1:" + otherPort_ + "/files/hostile/frame.html?other%20port';"
        "add().src = 'http://localhost:" + port_ + "/files/hostile/frame.html?other%20host';"
        "const sandboxed = document.createElement('iframe');"
        "sandboxed.setAttribute('sandbox', 'allow-scripts');"
        "sandboxed.srcdoc = '<script>' + attackSource + \"attack('srcdoc')<\\/script>\";"
        "document.body.appendChild(sandboxed);"
        "add().src = 'data:text/html,' + encodeURIComponent('<script>' + attackSource + \"attack('data')<\\/script>\");"
        "</script></body></html>";
    PutPage(platform_->standin, "/files/hostile/host.html", host);

    std::string framesDone;
    WebBrowser& browser = *TheOverlay().GetWebBrowser();
    browser.Bind(String(u"hostileFramesDone"), &NoteFramesDone, &framesDone);
    browser.LoadURL(String((platform_->webService + "files/hostile/host.html?mainpageurl=http://localhost:" + port_ +
                            "/&viewIndex=0")
                               .c_str()));
    ASSERT_TRUE(Pump([&] { return !framesDone.empty(); })) << log_.Text();
    // Whatever the frames asked for was queued before the page's own last call, and is judged by now.
    EXPECT_EQ(framesDone, R"([["blank","data","other host","other port","srcdoc"]])");
    ExpectNothingHappened({"a frame of http://127.0.0.1:" + otherPort_, "a frame of http://localhost:" + port_,
                           "a frame of null"},
                          {});
}

// A page of another origin in the overlay browser calls the functions in bursts and goes back to
// the overlay site, calling on while it leaves: the calls are judged by where they were made.
TEST_F(OverlayOnChromium, AForeignPageThatCallsInBurstsAndGoesBackToTheOverlaySiteGetsNothingThrough)
{
    const std::string back = platform_->overlaySite + "?gameId=back";
    PutPage(platform_->other, "/files/hostile/burst.html",
            std::string("<!DOCTYPE html><body><script>") + kAttack +
                "const burst = () => { for (let i = 0; i < 10; ++i) { attack('burst'); } };"
                "burst();"
                "window.addEventListener('load', () => {"
                "  location.href = " + Json(back).dump() + ";"
                "  burst();"
                "  setInterval(burst, 1);"
                "});"
                "window.addEventListener('pagehide', burst);"
                "</script></body>");
    TheOverlay().GetWebBrowser()->LoadURL(
        String(("http://127.0.0.1:" + otherPort_ + "/files/hostile/burst.html").c_str()));
    ASSERT_TRUE(Pump([&] {
        const auto& loads = platform_->loads;
        return std::find(loads.begin(), loads.end(), back) != loads.end();
    })) << testing::PrintToString(platform_->loads);
    // A few frames more for whatever was still on its way.
    int frames = 0;
    Pump([&] { return ++frames > 5; });
    ExpectNothingHappened({}, {"http://127.0.0.1:" + otherPort_});
}

// The page signs in with the token it is reloaded with, reports it through the bridge, and the
// connection holds the session; the launch button, once readied, asks for the launch.
TEST_F(OverlayOnChromium, TheStandinPageSignsInThroughTheBridgeAndTheConnectionHoldsTheSession)
{
    const Json user{{"AuthenticationToken", kToken}, {"UserId", kUserId}, {"GamerName", "Warden"},
                    {"UserSessionId", kSessionId}};
    platform_->standin.Post("webservice/answers", Json{{"webObject", "UserIdentities"},
                                                       {"method", "GetByAuthToken"},
                                                       {"answers", Json::array({{{"result", user}}})}}
                                                      .dump());
    Overlay& overlay = TheOverlay();
    ASSERT_TRUE(Pump([&] { return overlay.IsPageReady(); }));
    Connection().LoginWithAuthToken(Uuid(String(kToken)));
    ASSERT_TRUE(Pump([&] { return Connection().IsLoggedIn(); })) << testing::PrintToString(platform_->loginChanges);
    EXPECT_EQ(WideToAnsi(Connection().GetAuthToken().ToString().CStr()).Get(), std::string(kToken));
    EXPECT_EQ(WideToAnsi(Connection().GetUserIdRef().ToString().CStr()).Get(), std::string(kUserId));
    EXPECT_EQ(platform_->loginChanges, std::vector<std::string>{
                                           R"({"LoggedIn":true,"UserId":"1-00112233445566778899aabbccddeeff",)"
                                           R"("UserSessionId":"2-ffeeddccbbaa99887766554433221100",)"
                                           R"("AuthToken":"3-0123456789abcdef0123456789abcdef","Email":"",)"
                                           R"("GamerName":"Warden","IsGameAdmin":false})"});

    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("0123456789abcdef0123456789abcdef"), std::string::npos) << "the token is logged: " << line;
    }

    overlay.ReadyLaunchButton();
    // Clicks until the page has enabled its button and asked for the launch.
    ASSERT_TRUE(Pump([&] {
        Manager().InjectMouseMove(kLaunchX, kLaunchY);
        Manager().InjectMouseButton(0, true);
        Manager().InjectMouseButton(0, false);
        return overlay.IsLaunchGo();
    }));
}

// A page whose address holds the sign-in token writes on its console and throws. The browser's own
// lines about it, which the launcher passes on to its standard error, and the launcher's lines in
// its debug output are all there, with the query values of the address, wherever it stands in
// them, hidden.
TEST_F(OverlayOnChromium, ThePagesConsoleLinesReachTheOutputWithoutTheTokenInItsAddress)
{
    const std::string page = platform_->webService + "files/leaky/page.html";
    PutPage(platform_->standin, "/files/leaky/page.html",
            "<!DOCTYPE html><body><script>"
            "console.log('leaky hello from ' + location.href);"
            "function leak() { throw new Error('leaky boom'); }"
            "setTimeout(leak, 0);"
            "</script></body>");
    const std::string hidden = page + "?gameId=********&authToken=********";
    const std::string hello = "leaky hello from " + hidden;
    const std::string launcherLine = "OnJavaScriptConsoleMessage - Filename: " + hidden + ", LineNumber: ";
    Engine::CapturedStderr output;
    TheOverlay().GetWebBrowser()->LoadURL(String((page + "?gameId=1&authToken=SECRET-TOKEN-1").c_str()));
    // Until both messages have come both ways, whatever their form.
    ASSERT_TRUE(Pump([&] {
        const std::string browserLines = output.SoFar();
        return browserLines.find("leaky hello") != std::string::npos &&
               browserLines.find("Uncaught Error: leaky boom") != std::string::npos &&
               log_.Text().find("Message: Error: leaky boom") != std::string::npos;
    })) << output.Text() << log_.Text();
    const std::string browserLines = output.Text();
    EXPECT_NE(browserLines.find("\"" + hello + "\", source: " + hidden + " (1)"), std::string::npos) << browserLines;
    EXPECT_NE(browserLines.find("\"Uncaught Error: leaky boom\", source: " + hidden + " (1)"), std::string::npos)
        << browserLines;
    EXPECT_NE(log_.Text().find(launcherLine + "1, Message: Error: leaky boom\n    at leak (" + hidden),
              std::string::npos)
        << log_.Text();
    EXPECT_TRUE(Logged(launcherLine + "1, Message: " + hello)) << log_.Text();
    EXPECT_EQ(browserLines.find("SECRET-TOKEN"), std::string::npos) << browserLines;
    EXPECT_EQ(log_.Text().find("SECRET-TOKEN"), std::string::npos) << log_.Text();

    TheOverlay().LoadOverlayPage();
    ASSERT_TRUE(Pump([&] { return TheOverlay().IsPageReady(); }));
}

// A frame of another origin in the overlay site's page writes addresses on its console: three lines
// of 40,000 short addresses, then twenty lines of 15 MiB. Each is logged cut and masked as it comes;
// once the frame is done, the page's call of a native function takes effect after a bounded share
// of the main thread's time, the browser and its view stay, and the launcher holds no more memory
// than a bound.
TEST_F(OverlayOnChromium, AFrameThatFloodsItsConsoleLeavesTheOverlaysFunctionsWorking)
{
    // What the sanitized Debug build comes to hold more: a few of the largest messages and their
    // copies at once, and what its allocator keeps of what was freed (up to 256 MiB).
    constexpr std::size_t kMostGrowth = std::size_t(448) << 20;
    // Once the frame is done, the events it caused are read in this much of the main thread's time.
    constexpr double kMostWaitCpuSeconds = 30;
    // The browser itself takes its time to write it all out.
    constexpr auto kFloodLimit = std::chrono::minutes(10);
    auto& core = dynamic_cast<Engine::ChromiumWebCore&>(*Engine::WebCore::Instance());
    const uint64_t generation = core.Generation();
    PutPage(platform_->other, "/files/flood/frame.html",
            "<!DOCTYPE html><body><script>"
            "const address = 'http://img.example/a.png?v=3 ';"
            "for (let i = 0; i < 3; ++i) { console.log(address.repeat(40000)); }"
            "const long = address.repeat(15 * 1048576 / address.length);"
            "for (let i = 0; i < 20; ++i) { console.log(long); }"
            "parent.postMessage('flooded', '*');"
            "</script></body>");
    PutPage(platform_->standin, "/files/flood/host.html",
            "<!DOCTYPE html><body><script>"
            "window.addEventListener('message', (e) => {"
            "  if (e.data !== 'flooded') { return; }"
            "  fetch('/files/flood/done').catch(() => {});"
            "  nativeInterface.SendFunctionCallToNativeJSON('onLoginInfo', '[\"player\",\"flood-pw\",false]');"
            "});"
            "document.body.appendChild(document.createElement('iframe')).src ="
            "  'http://127.0.0.1:" + otherPort_ + "/files/flood/frame.html';"
            "</script></body>");
    platform_->standin.Post("requests/clear", "{}");
    const auto frameDone = [&] {
        for (int i = 0; i < platform_->standin.RequestCount(); ++i) {
            if (platform_->standin.RequestField(i, "target") == "/files/flood/done") {
                return true;
            }
        }
        return false;
    };
    const std::filesystem::path savedLogin = platform_->savedLogin.Path() / "LoginInfo.txt";
    Testing::ResetPeakResidentBytes();
    const std::size_t peakBefore = Testing::PeakResidentBytes();

    TheOverlay().GetWebBrowser()->LoadURL(String((platform_->webService + "files/flood/host.html").c_str()));
    // The frames run while the frame writes; whether it is done is looked for now and then.
    auto lastLook = std::chrono::steady_clock::now();
    std::optional<double> done;
    ASSERT_TRUE(Pump([&] {
        const auto now = std::chrono::steady_clock::now();
        if (!done && now - lastLook > std::chrono::milliseconds(100)) {
            lastLook = now;
            done = frameDone() ? std::optional(Testing::CallingThreadCpuSeconds()) : std::nullopt;
        }
        return std::filesystem::exists(savedLogin);
    }, kFloodLimit)) << log_.Text().substr(0, 20000);
    const double effect = Testing::CallingThreadCpuSeconds();
    const std::size_t grown = Testing::PeakResidentBytes() - peakBefore;

    ASSERT_TRUE(done || frameDone());
    EXPECT_LT(effect - done.value_or(effect), kMostWaitCpuSeconds) << effect - done.value_or(effect) << " s";
    EXPECT_TRUE(core.IsRunning());
    EXPECT_EQ(core.Generation(), generation);
    EXPECT_LT(grown, kMostGrowth) << grown / (1 << 20) << " MiB";
    const std::string source = "OnJavaScriptConsoleMessage - Filename: http://127.0.0.1:" + otherPort_ +
                               "/files/flood/frame.html, LineNumber: 1, Message: http://img.example/a.png?v=******** ";
    std::size_t flooded = 0;
    for (const std::string& line : log_.Lines()) {
        if (line.starts_with(source)) {
            EXPECT_LE(line.size(), 4095u);
            ++flooded;
        }
    }
    EXPECT_EQ(flooded, 23u);

    TheOverlay().LoadOverlayPage();
    ASSERT_TRUE(Pump([&] { return TheOverlay().IsPageReady(); }));
}

// The overlay browser shows a page of another site that defines the overlay site's page functions:
// the status, progress, version, launch button, events and saved login that the site's own page
// gets go to it no more.
TEST_F(OverlayOnChromium, AForeignPageInTheOverlayBrowserGetsNoneOfThePageCallsThatTheSitesOwnPageGets)
{
    TheOverlay().SaveLoginInfo(String(u"player"), String(u"player-pw"), false);
    PutListeningPage(platform_->standin, "own");
    PutListeningPage(platform_->other, "foreign");
    const std::string own = platform_->webService + "files/pagecalls/own.html";
    const std::string foreign = "http://127.0.0.1:" + otherPort_ + "/files/pagecalls/foreign.html";

    ASSERT_TRUE(Show(own, "own"));
    MakePageCalls();
    ASSERT_TRUE(Pump([&] { return Count(Console("own"), "heard Marker") == 1; })) << log_.Text();
    for (const char* function : kPageFunctions) {
        EXPECT_GE(Count(Console("own"), std::string("heard ") + function), 1u) << function;
    }

    ASSERT_TRUE(Show(foreign, "foreign"));
    MakePageCalls();
    for (const char* function : kPageFunctions) {
        EXPECT_TRUE(LoggedCounted(std::string("WebBrowsersManager: the page function ") + function +
                                  " was dropped: the view shows http://127.0.0.1:" + otherPort_))
            << function;
    }
    // Back on the site's page, its own last call comes once whatever was on its way has come.
    ASSERT_TRUE(Show(own, "own"));
    TheOverlay().CallPageFunction(u"Marker");
    ASSERT_TRUE(Pump([&] { return Count(Console("own"), "heard Marker") == 2; }));
    for (const std::string& message : Console("foreign")) {
        EXPECT_TRUE(message == "ready" || message == "tick") << "the foreign page " << message;
    }
    EXPECT_EQ(log_.Text().find("player-pw"), std::string::npos);

    TheOverlay().LoadOverlayPage();
    ASSERT_TRUE(Pump([&] { return TheOverlay().IsPageReady(); }));
}

// The site's page asks for the saved login and at once goes to a page of another site, which is
// there before the launcher's next frame answers and has heard of it: the answer goes nowhere,
// above all not into the new page, which defines the function it would be.
TEST_F(OverlayOnChromium, ASavedLoginAskedForByAPageThatLeftAtOnceReachesNoOtherPage)
{
    TheOverlay().SaveLoginInfo(String(u"player"), String(u"player-pw"), false);
    PutListeningPage(platform_->other, "next");
    PutListeningPage(platform_->standin, "own");
    const std::string next = "http://127.0.0.1:" + otherPort_ + "/files/pagecalls/next.html";
    // The page leaves once the launcher has queued its call, which the test tells it through its
    // server.
    PutPage(platform_->standin, "/files/pagecalls/leaving.html",
            "<!DOCTYPE html><body><script>"
            "nativeInterface.SendFunctionCallToNativeJSON('requestLoginInfo', '[]');"
            "const leave = () => fetch('/files/pagecalls/go').then((r) => {"
            "  if (r.ok) { location.href = " + Json(next).dump() + "; } else { setTimeout(leave, 1); }"
            "});"
            "leave();"
            "</script></body>");
    platform_->other.Post("requests/clear", "{}");

    TheOverlay().GetWebBrowser()->LoadURL(String((platform_->webService + "files/pagecalls/leaving.html").c_str()));
    ASSERT_TRUE(Pump([&] { return Manager().QueuedNativeCallCount() == 1; }));
    // No frame runs while the page leaves, until the new page has been made and has told its server.
    PutPage(platform_->standin, "/files/pagecalls/go", "go");
    const auto arrived = [&] {
        for (int i = 0; i < platform_->other.RequestCount(); ++i) {
            if (platform_->other.RequestField(i, "target").find("/files/pagecalls/arrived?next") == 0) {
                return true;
            }
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while (!arrived() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(arrived());
    // The next frame answers; back on the site's page, whatever was on its way to the new one has come.
    ASSERT_EQ(Manager().QueuedNativeCallCount(), 1u);
    ASSERT_TRUE(Pump([&] { return Manager().QueuedNativeCallCount() == 0; }));
    ASSERT_TRUE(Show(platform_->webService + "files/pagecalls/own.html", "own"));
    EXPECT_EQ(Count(Console("next"), "ready"), 1u);
    EXPECT_EQ(Count(Console("next"), "heard LoginData"), 0u);
    EXPECT_EQ(log_.Text().find("player-pw"), std::string::npos);

    TheOverlay().LoadOverlayPage();
    ASSERT_TRUE(Pump([&] { return TheOverlay().IsPageReady(); }));
}

// The overlay's renderer ends: crashed through the protocol, or killed together with every other
// renderer of the browser, or with the whole browser. Each time the overlay browser gets a new view,
// loads its page again, and the page reaches the functions that the overlay bound before: it
// readies the launch and saves a login.
TEST_F(OverlayOnChromium, AnOverlayPageWhoseRendererEndsIsLoadedAgainAndReachesTheOverlaysFunctions)
{
    auto& core = dynamic_cast<Engine::ChromiumWebCore&>(*Engine::WebCore::Instance());
    PutPage(platform_->standin, "/files/recreate/page.html",
            "<!DOCTYPE html><body><script>"
            "nativeInterface.SendFunctionCallToNativeJSON('Bootstrapper_SetLaunchIsGo', '[true]');"
            "nativeInterface.SendFunctionCallToNativeJSON('onLoginInfo', '[\"player\",\"player-pw\",false]');"
            "</script></body>");
    const auto shownTarget = [&core] {
        const auto targets = core.Call("Target.getTargets", Engine::Json::object(), "");
        if (!targets) {
            return std::string();
        }
        for (const Engine::Json& target : Engine::Field(*targets, "targetInfos")) {
            if (Engine::StringField(target, "url") == ShownAddress()) {
                return Engine::StringField(target, "targetId");
            }
        }
        return std::string();
    };
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"Page.crash",
         [&] {
             // On a session of the test's own: the view's is the engine's.
             const auto attached =
                 core.Call("Target.attachToTarget", {{"targetId", shownTarget()}, {"flatten", true}}, "");
             ASSERT_TRUE(attached);
             core.Send("Page.crash", Engine::Json::object(), Engine::StringField(*attached, "sessionId"));
         }},
        {"every renderer killed",
         [&] {
             const std::vector<pid_t> renderers = Engine::RendererProcesses(core.BrowserProcessId());
             ASSERT_FALSE(renderers.empty());
             for (const pid_t renderer : renderers) {
                 kill(renderer, SIGKILL);
             }
         }},
        // Given up, the browser takes every view with it; the next starts with the views made again.
        {"the browser killed", [&] { kill(-core.BrowserProcessId(), SIGKILL); }},
    };
    const std::filesystem::path savedLogin = platform_->savedLogin.Path() / "LoginInfo.txt";
    WebBrowser& browser = *TheOverlay().GetWebBrowser();
    // With a query, as the overlay's own address has, which the reload parameters join.
    browser.LoadURL(String((platform_->webService + "files/recreate/page.html?gameId=1").c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Pump([&] {
            return TheOverlay().IsPageReady() && TheOverlay().IsLaunchGo() && std::filesystem::exists(savedLogin);
        }));
        TheOverlay().SetLaunchIsGo(false);
        std::filesystem::remove(savedLogin);
        const int32_t lost = browser.GetViewIndex(WebBrowser::ContentSlot);
        const std::size_t loads = platform_->loads.size();

        c.end();
        ASSERT_TRUE(Pump([&] {
            return browser.GetViewIndex(WebBrowser::ContentSlot) != lost && TheOverlay().IsPageReady() &&
                   TheOverlay().IsLaunchGo() && std::filesystem::exists(savedLogin);
        })) << log_.Text();
        EXPECT_EQ(platform_->loads.size(), loads + 1);
    }

    TheOverlay().LoadOverlayPage();
    ASSERT_TRUE(Pump([&] { return TheOverlay().IsPageReady(); }));
}

} // namespace
} // namespace NexluminaBootStrapper
