#include "base/TextConversion.h"
#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "connection/Settings.h"
#include "engine/ScriptedWebCore.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "installer/ReplacedFileCloser.h"
#include "json/JsonObject.h"
#include "launcher/Launcher.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"
#include "proxies/ImmediateMessagesProxy.h"
#include "records/Event.h"
#include "platform/RecordingProcessStarter.h"
#include "steam/FakeSteamClient.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "tests/platform/FakeProgramPath.h"
#include "tests/standin/StandinProcess.h"
#include "tests/standin/VersionFixture.h"
#include "webui/WebBrowsersManager.h"
#include "tests/support/HangLimit.h"
#include "tests/support/PeerHold.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/RefusingPort.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* clientKey = "3-0123456789abcdef0123456789abcdef";
constexpr const char* gameId = "2-00000000000000000000000000000abc";
constexpr const char* token = "1-5ec2e75ec2e75ec2e75ec2e75ec2e7aa";
constexpr const char* userId = "1-000000000000000000000000000000a1";
constexpr const char* sessionId = "1-000000000000000000000000000000a2";

// A version of two files needed to play and one that is not, so that the game is playable before
// the install is complete.
constexpr const char* description = R"({"versions": [{"version": "3.12", "files": [
    {"name": "Binaries\\Game", "size": 20000, "initial": true, "primary": true},
    {"name": "Content\\Readme.txt", "text": "readme\n", "initial": true},
    {"name": "Content\\Maps.pak", "size": 200000, "compressible": true, "delivery": "compressed"}]}]})";

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The threads of the process but the one receiver of downloads, which lives to the process's end,
// and those on their way out.
int ThreadCount()
{
    const std::vector<std::string> names = LiveThreadNames();
    return static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
        return !name.starts_with("BSDReceiving");
    }));
}

// The launcher in a folder of its own against one stand-in per suite (reset before each test), on
// the scripted web engine, a fake Steam client and a process starter that records.
class LauncherTest : public testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<Standin::StandinProcess>(); }
    static void TearDownTestSuite() { standin_.reset(); }

    LauncherTest()
        : previousMaker_(Engine::WebCore::SetMaker(
              [](const Engine::WebConfig&) { return std::make_unique<Engine::ScriptedWebCore>(); })),
          settings_([this](const char* variable) -> const char* {
              const std::string name(variable);
              if (name == "NX_WEB_SERVICE_URL") {
                  return baseUrl_.c_str();
              }
              return name == "NX_CLIENT_KEY" ? clientKey : name == "NX_GAME_ID" ? gameId : nullptr;
          })
    {
        standin_->Post("reset", "{}");
        Answer("MiscServices", "GetCurrentTimeUtc", R"("\/Date(1700000000)\/")");
    }
    ~LauncherTest() override
    {
        launcher_.reset();
        Engine::WebCore::SetMaker(std::move(previousMaker_));
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << log_.Text();
        }
    }

    static const Standin::StandinProcess& Standin() { return *standin_; }
    static void Answer(const char* webObject, const char* method, const std::string& result)
    {
        standin_->Post("webservice/answers", std::string(R"({"webObject": ")") + webObject + R"(", "method": ")" +
                                                 method + R"(", "always": {"result": )" + result + "}}");
    }

    Launcher& Start(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), "Gatewick");
        argv_.clear();
        for (std::string& argument : arguments_ = arguments) {
            argv_.push_back(argument.data());
        }
        launcher_ = makeLauncher_();
        EXPECT_TRUE(launcher_->Init(960, 540, static_cast<int>(argv_.size()), argv_.data()));
        // The page has loaded and answers page calls on its global object.
        Core().Views().at(0)->SetScriptResult(u"window", Core().Views().at(0)->PageObject(u"window"));
        FinishPageLoad();
        // From here on, programs are only recorded (the version fixture above ran its builder).
        scopedStarter_.emplace(starter_);
        return *launcher_;
    }
    Engine::ScriptedWebCore& Core() { return *static_cast<Engine::ScriptedWebCore*>(Engine::WebCore::Instance()); }
    void FinishPageLoad()
    {
        Engine::ScriptedWebView* content = Core().Views().at(0);
        content->RaiseFinishLoadingFrame(1, true, content->GetURL());
        launcher_->GetConnection()->GetWebBrowsersManager()->Update();
    }
    // The page functions called since the last look, each as "Name [arguments]".
    std::vector<std::string> NewPageCalls()
    {
        std::vector<std::string> calls;
        const std::vector<std::string> all = Core().Views().at(0)->Calls();
        for (size_t i = seenCalls_; i < all.size(); ++i) {
            if (all[i].rfind("Invoke window.", 0) == 0) {
                calls.push_back(all[i].substr(14));
            }
        }
        seenCalls_ = all.size();
        return calls;
    }
    static std::vector<std::string> Named(const std::vector<std::string>& calls, const std::string& name)
    {
        std::vector<std::string> found;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                     [&name](const std::string& call) { return call.rfind(name + " ", 0) == 0; });
        return found;
    }

    void SignIn(const std::string& authToken = token)
    {
        LoginChangeParams params(true, String(userId), String(sessionId), String(authToken.c_str()),
                                 String(u"a@example.com"), String(u"Gamer"), false);
        launcher_->GetConnection()->FireLoginChange(&params);
    }
    void SignOut()
    {
        LoginChangeParams params;
        launcher_->GetConnection()->FireLoginChange(&params);
    }
    // Frames of the given time until the condition holds; fails when it never does. The result of
    // the last update is kept.
    void UpdateUntil(const std::function<bool()>& done, float dt = 0.034f)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the launcher did not get there";
            lastUpdate_ = launcher_->Update(dt);
        }
    }
    int32_t InstallerState() const
    {
        return launcher_->GetInstaller() != nullptr ? launcher_->GetInstaller()->GetState() : -1;
    }
    int VersionRequests() const
    {
        int count = 0;
        const std::string requests = standin_->Get("requests");
        for (size_t at = requests.find("GetAllowedGameVersionsForBootStrapper"); at != std::string::npos;
             at = requests.find("GetAllowedGameVersionsForBootStrapper", at + 1)) {
            ++count;
        }
        return count;
    }
    fs::path GameData() const { return folder_.Path() / "HolWarEvertide"; }
    std::string RunLog() const { return ReadFile(folder_.Path() / "runlog.log"); }

    Os::DebugOutputCapture log_;
    FakeSteamClient steam_;
    ScopedSteamClient scopedSteam_{steam_};
    Os::RecordingProcessStarter starter_;
    std::optional<Os::ScopedProcessStarter> scopedStarter_;
    std::string baseUrl_ = standin_->BaseUrl();
    Engine::WebCore::Maker previousMaker_;
    Settings settings_;
    TemporaryFolder folder_{"launcher"};
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    // The launcher that Start makes.
    std::function<std::unique_ptr<Launcher>()> makeLauncher_ = [this] {
        return std::make_unique<Launcher>(settings_, String(folder_.Path().c_str()));
    };
    std::unique_ptr<Launcher> launcher_;
    size_t seenCalls_ = 0;
    bool lastUpdate_ = true;

private:
    static inline std::unique_ptr<Standin::StandinProcess> standin_;
};

// The version of the fixture answered for the platform record and both version requests.
class LauncherInstallTest : public LauncherTest {
protected:
    LauncherInstallTest() { fixture_.AnswerVersionRequests({"3.12"}); }

    // A signed-in launcher whose download is under way, the file not needed to play held half way
    // until the test opens the hold.
    Launcher& StartDownloading()
    {
        Standin().HoldDeliveries(fixture_.Version("3.12").File("Content\\Maps.pak").path, hold_, 100);
        Launcher& launcher = Start();
        SignIn();
        UpdateUntil([&] { return hold_.Held() == 1; });
        EXPECT_EQ(InstallerState(), RemoteFileSystemInstaller::DownloadingRemainingFiles);
        return launcher;
    }

    Standin::VersionFixture fixture_{Standin(), description};
    PeerHold hold_;
};

TEST(ProgramNameFromProcessPath, IsTheFileNameWithoutExeOrTheDefaultWithoutAFolder)
{
    const struct {
        const char16_t* path;
        const char* name;
    } cases[] = {
        {u"C:\\Games\\Starter.exe", "Starter"},
        {u"C:\\Games\\Starter", "Starter"},
        {u"C:\\Games\\Starter.EXE", "Starter"},
        {u"Starter.exe", "HolWarEvertideLauncher"},
        {u"\\Starter.exe", "HolWarEvertideLauncher"},
        {u"", "HolWarEvertideLauncher"},
        {u"/opt/games/Starter", "Starter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToAnsi(ProgramNameFromProcessPath(String(c.path)).CStr()).Get(), std::string(c.name))
            << WideToAnsi(c.path).Get();
    }
}

TEST_F(LauncherTest, OptionsGoToTheGameTheRunLogOnlyInDebugModeAndTheTokenNowhere)
{
    Launcher& launcher = Start({"a", "-nxbsdebug=TRUE", std::string("-NEXLUMINAAUTHTOKEN=") + token,
                                "-PROCESSPATH=C:\\Games\\Starter.exe", "b"});
    EXPECT_TRUE(launcher.IsDebugEnabled());
    EXPECT_EQ(WideToAnsi(launcher.GetExtraGameArgs().CStr()).Get(), std::string(" a -nxbsdebug=TRUE b"));
    RemoteFileSystem* fileSystem = launcher.GetConnection()->GetRemoteFileSystem();
    EXPECT_EQ(WideToAnsi(fileSystem->GetProcessName().CStr()).Get(), std::string("Starter"));
    EXPECT_EQ(WideToAnsi(fileSystem->GetRelaunchFolder().CStr()).Get(), folder_.Path().string() + "\\..\\");
    EXPECT_EQ(WideToAnsi(fileSystem->GetLocalPath().CStr()).Get(), folder_.Path().string() + "\\HolWarEvertide\\");
    EXPECT_EQ(WideToAnsi(fileSystem->GetDefaultLauncherName().CStr()).Get(), std::string("HolWarEvertideLauncher"));
    EXPECT_EQ(WideToAnsi(launcher.GetShownStatus().CStr()).Get(), std::string("Waiting for Nexlumina Login..."));
    // The token reaches the page, which signs in with it.
    EXPECT_NE(Core().Views().at(0)->Calls().size(), 0u);

    SignIn();
    for (int frame = 0; frame < 10; ++frame) {
        launcher.Update(0.034f);
    }
    // Whatever line quotes the token, in whatever form, shows it hidden.
    std::string quoted = std::string("quoted ") + token;
    std::transform(quoted.begin(), quoted.end(), quoted.begin(), [](char c) { return std::toupper(c); });
    launcher.Log(quoted.c_str());
    const std::string runLog = RunLog();
    EXPECT_EQ(runLog.rfind("--LAUNCHER CREATED--\nInit nexlumina\n", 0), 0u) << runLog;
    EXPECT_NE(runLog.find("--LAUNCHER INITIALIZED--\n"), std::string::npos);
    EXPECT_NE(runLog.find("Logged in. Waiting for nexlumina!\n"), std::string::npos);
    EXPECT_NE(runLog.find("QUOTED ********\n"), std::string::npos) << runLog;
    EXPECT_EQ(runLog.find(std::string(token).substr(2)), std::string::npos) << runLog;
    EXPECT_EQ(log_.Text().find(std::string(token).substr(2)), std::string::npos);
}

TEST_F(LauncherTest, WithoutDebugModeThereIsNoRunLogAndABadTokenIsIgnoredUnnamed)
{
    const std::string badToken = "-NEXLUMINAAUTHTOKEN=not-a-secret-id";
    Launcher& launcher = Start({"-NXBSDEBUG=false", badToken});
    EXPECT_FALSE(launcher.IsDebugEnabled());
    EXPECT_FALSE(fs::exists(folder_.Path() / "runlog.log"));
    EXPECT_EQ(log_.Text().find("not-a-secret-id"), std::string::npos);
    EXPECT_NE(log_.Text().find("the auth token given is not valid"), std::string::npos);
    EXPECT_FALSE(launcher.GetConnection()->IsLoggedIn());
}

// Without the server time the connection cannot start: the user is told in a dialog and on stderr
// what failed and where, beside what the request reported, and the program ends through Init's
// answer rather than through the crash handler. The dialog is the message-box program on PATH,
// here a fake that records what it was given; the request's retries pass on a clock of the test.
TEST_F(LauncherTest, APlatformUnreachableAtStartIsToldToTheUserAndInitFails)
{
    struct Case {
        const char* what;
        std::string url;
        const char* details;
    };
    const RefusingPort refusing;
    const Case cases[] = {
        {"the web service answers with an error", Standin().BaseUrl(), "down"},
        {"nothing listens at the address", refusing.Url(), "error code: 116"},
    };
    Standin().Post("webservice/answers", R"({"webObject": "MiscServices", "method": "GetCurrentTimeUtc",)"
                                         R"( "always": {"error": {"Name": "Unavailable", "Message": "down"}}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Settings settings([&c](const char* variable) -> const char* {
            return std::string(variable) == "NX_WEB_SERVICE_URL" ? c.url.c_str() : nullptr;
        });
        Os::ManualClock clock(100.0);
        const Os::ScopedTimeSource installedClock(clock);
        const ScopedEnvironment display("DISPLAY", ":0");
        const FakeProgramPath dialog("zenity", true);
        char program[] = "Gatewick";
        char* argv[] = {program, nullptr};
        launcher_ = std::make_unique<Launcher>(settings, String(folder_.Path().c_str()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(launcher_->Init(960, 540, 1, argv));
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(launcher_->GetWebBrowsersManager(), nullptr);
        launcher_.reset();

        const std::string problem = "The Nexlumina platform could not be reached at " + c.url + ".";
        const std::optional<std::vector<std::string>> box = dialog.LastArguments();
        ASSERT_TRUE(box.has_value()) << "no dialog";
        ASSERT_EQ(box->size(), 4u);
        EXPECT_EQ(box->at(0), "--warning");
        EXPECT_EQ(box->at(2), "--title=HolWarEvertideLauncher");
        const std::string& text = box->at(3);
        EXPECT_EQ(text.rfind("--text=" + problem, 0), 0u) << text;
        EXPECT_NE(text.find("Details: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.details), std::string::npos) << text;
        EXPECT_NE(stderrText.find("HolWarEvertideLauncher: " + text.substr(7)), std::string::npos) << stderrText;
    }
}

TEST_F(LauncherTest, TheRunLogDropsOnlyTheSameTextObjectLoggedAgain)
{
    Launcher& launcher = Start({"-NXBSDEBUG=true"});
    static const char once[] = "every frame";
    const std::string first = "equal";
    const std::string second = "equal";
    launcher.Log(once);
    launcher.Log(once);
    launcher.Log(first.c_str());
    launcher.Log(second.c_str());
    const std::string runLog = RunLog();
    EXPECT_NE(runLog.find("--LAUNCHER INITIALIZED--\nevery frame\nequal\nequal\n"), std::string::npos) << runLog;
}

TEST_F(LauncherTest, ThePageIsToldAChangedStatusAtOnceAndTheProgressOnlyOnUiTicks)
{
    Launcher& launcher = Start();
    launcher.Update(0.1f);
    ASSERT_FALSE(launcher.IsUiTick());
    NewPageCalls();
    launcher.SetStatusText(String(u"Working"));
    launcher.SetStatusText(String(u"WORKING"));
    launcher.SetStatusText(String());
    launcher.SetProgress(0.5f);
    launcher.SetProgressBytes(100, 40);
    std::vector<std::string> calls = NewPageCalls();
    EXPECT_EQ(Named(calls, "OnBootStrapperStatusChanged").size(), 1u);
    EXPECT_EQ(Named(calls, "BootStrapperProgressChanged").size(), 0u) << "even a new value waits";
    EXPECT_EQ(Named(calls, "BootStrapperProgressByteChanged").size(), 0u);

    launcher.Update(1.0f);
    ASSERT_TRUE(launcher.IsUiTick());
    launcher.SetProgress(0.5f);
    launcher.SetProgress(0.5f);
    launcher.SetProgressBytes(100, 40);
    calls = NewPageCalls();
    EXPECT_EQ(Named(calls, "BootStrapperProgressChanged").size(), 1u);
    EXPECT_EQ(Named(calls, "BootStrapperProgressByteChanged").size(), 1u);

    launcher.Update(0.1f);
    launcher.SetProgress(0.7f);
    EXPECT_EQ(Named(NewPageCalls(), "BootStrapperProgressChanged").size(), 0u);
}

// A sign-in reported while the platform record is still on its way is not lost: the versions are
// asked for once the installer exists, the download runs to the minimum to play, a launch request
// made before that is withdrawn, and the launch writes LauncherPath and starts the game with the
// token, the version and the launcher's other arguments one for one.
TEST_F(LauncherInstallTest, AnEarlySignInLeadsToTheDownloadAndTheLaunchStartsTheGame)
{
    Standin().Post("webservice/answers",
                   R"({"webObject": "GamePlatforms", "method": "GetPlatform", "always": {"stall": true, "result": )" +
                       fixture_.GamePlatformJson() + "}}");
    Launcher& launcher = Start({"-NXBSDEBUG=true", "-PROCESSPATH=/opt/games/Starter",
                                "-LOG=C:\\My Logs\\game.txt", "", "say \"hi\"", "C:\\My Dir\\"});
    SignIn();
    for (int frame = 0; frame < 10; ++frame) {
        launcher.Update(0.034f);
    }
    EXPECT_EQ(launcher.GetInstaller(), nullptr);
    fixture_.AnswerVersionRequests({"3.12"});
    Standin().Post("stalls/release", "{}");
    UpdateUntil([&] { return launcher.GetInstaller() != nullptr; });
    UpdateUntil([&] { return VersionRequests() > 0; });

    UpdateUntil([&] { return InstallerState() < RemoteFileSystemInstaller::DownloadingRemainingFiles; });
    // Pressed too early: withdrawn in the same frame.
    launcher.SetLaunchIsGo(true);
    EXPECT_TRUE(launcher.Update(0.034f));
    ASSERT_LT(InstallerState(), RemoteFileSystemInstaller::DownloadingRemainingFiles);
    EXPECT_FALSE(launcher.IsLaunchGo());
    EXPECT_TRUE(starter_.Started().empty());
    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
    launcher.Update(0.034f);
    EXPECT_EQ(WideToAnsi(launcher.GetShownStatus().CStr()).Get(), std::string("Complete!"));

    launcher.SetLaunchIsGo(true);
    EXPECT_FALSE(launcher.Update(0.034f));
    ASSERT_EQ(starter_.Started().size(), 1u);
    EXPECT_EQ(starter_.Started()[0],
              (std::vector<std::string>{(GameData() / "Binaries/Game").string(),
                                        std::string("-NEXLUMINAAUTHTOKEN=") + token, "-NEXLUMINAMAJORVERSION=3",
                                        "-NEXLUMINAMINORVERSION=12", "-NXBSDEBUG=true",
                                        "-LOG=C:\\My Logs\\game.txt", "", "say \"hi\"", "C:\\My Dir\\"}));
    EXPECT_EQ(ReadFile(GameData() / "LauncherPath"), folder_.Path().string() + "\\..\\Starter");
    const std::string runLog = RunLog();
    for (const char* line : {"Checking for latest version...", "Getting allowed version...", "Starting download...",
                             "Minimal download complete.", "Full download complete", "Launch is a go."}) {
        EXPECT_NE(runLog.find(std::string(line) + "\n"), std::string::npos) << line;
    }
}

// The arguments that the demo game recorded beside itself; none until it has run.
std::vector<std::string> RecordedArguments(const fs::path& game)
{
    const fs::path record = game.parent_path() / "DemoGameRun.json";
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(record) ? nlohmann::json::parse(ReadFile(record)).at("arguments").get<std::vector<std::string>>()
                              : std::vector<std::string>{};
}

void PlaceDemoGame(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    fs::copy_file(NX_DEMO_GAME, path, fs::copy_options::overwrite_existing);
}

// A token of characters that a command line treats apart (backslashes, one of them last, and what
// a shell would read) reaches the program of a forced relaunch and the game as the one argument it
// was; the lines that tell of each start show it hidden.
TEST_F(LauncherInstallTest, ATokenOfOddCharactersReachesTheRelaunchedProgramAndTheGameWhole)
{
    const std::string odd = "1-a\\\\b\\&c%d^e|f<g>h;$i`j*k=\xc3\xa9\\";
    Launcher& launcher = Start();
    SignIn(odd);
    ASSERT_TRUE(launcher.GetConnection()->IsLoggedIn());
    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
    scopedStarter_.reset();

    const fs::path relaunched = folder_.Path() / "relaunched" / "DemoGame";
    PlaceDemoGame(relaunched);
    std::ofstream(GameData() / "LauncherPath") << relaunched.string();
    const JsonObject notice(String(uR"({"MinVersion":1,"MaxVersion":3,"CountDownTime":5,)"
                                   uR"("CountDownMessage":"","FinalMessage":""})"));
    Event event(String(), &notice, String(u"ForceRelaunchClientNotification"));
    launcher.GetConnection()->OnEventReceived(&event);
    launcher.Update(0.034f);
    EXPECT_EQ(RecordedArguments(relaunched), std::vector<std::string>{"-NEXLUMINAAUTHTOKEN=" + odd});

    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
    PlaceDemoGame(GameData() / "Binaries" / "Game");
    launcher.SetLaunchIsGo(true);
    EXPECT_FALSE(launcher.Update(0.034f));
    EXPECT_EQ(RecordedArguments(GameData() / "Binaries" / "Game"),
              (std::vector<std::string>{"-NEXLUMINAAUTHTOKEN=" + odd, "-NEXLUMINAMAJORVERSION=3",
                                        "-NEXLUMINAMINORVERSION=12"}));

    const std::vector<std::string> lines = log_.Lines();
    const auto launched = [&lines](const std::string& end) {
        return std::count_if(lines.begin(), lines.end(), [&end](const std::string& line) {
            return line.starts_with("Launching ") && line.ends_with(end);
        });
    };
    EXPECT_EQ(launched("  -NEXLUMINAAUTHTOKEN=********"), 1);
    EXPECT_EQ(launched("  -NEXLUMINAAUTHTOKEN=******** -NEXLUMINAMAJORVERSION=3 -NEXLUMINAMINORVERSION=12"), 1);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("c%d^e"), std::string::npos) << line;
    }
}

// A complete install reaches the page once; after that an idle launcher calls the page only on UI
// ticks, to ready the launch button again, and the status line stays "Complete!" without a call.
TEST_F(LauncherInstallTest, ACompleteInstallIsToldOnceAndThenOnlyOnUiTicks)
{
    Launcher& launcher = Start();
    SignIn();
    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
    std::vector<std::string> calls = NewPageCalls();
    EXPECT_FALSE(Named(calls, "ReadyLaunchButton").empty());
    EXPECT_EQ(Named(calls, "OnBootStrapperStatusChanged").back(), "OnBootStrapperStatusChanged [\"Complete!\"]");

    // The final progress waits for a UI tick.
    launcher.Update(0.034f);
    UpdateUntil([&] { return launcher.IsUiTick(); });
    NewPageCalls();
    int uiTicks = 0;
    for (int frame = 0; frame < 70; ++frame) {
        EXPECT_TRUE(launcher.Update(0.034f));
        uiTicks += launcher.IsUiTick() ? 1 : 0;
    }
    ASSERT_GE(uiTicks, 2);
    calls = NewPageCalls();
    EXPECT_EQ(calls, std::vector<std::string>(static_cast<size_t>(uiTicks), "ReadyLaunchButton []"));
    EXPECT_EQ(WideToAnsi(launcher.GetShownStatus().CStr()).Get(), std::string("Complete!"));
}

TEST_F(LauncherInstallTest, AGameThatCannotStartLeavesTheLauncherOpenSayingSo)
{
    starter_.SetStartSucceeds(false);
    Launcher& launcher = Start();
    SignIn();
    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
    NewPageCalls();
    launcher.SetLaunchIsGo(true);
    EXPECT_TRUE(launcher.Update(0.034f)) << "the window stays";
    EXPECT_TRUE(launcher.GameStartFailed());
    EXPECT_FALSE(launcher.IsLaunchGo());
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(launcher.Update(0.034f));
    }
    EXPECT_EQ(WideToAnsi(launcher.GetShownStatus().CStr()).Get(), std::string("The game could not be started."));
    EXPECT_FALSE(Named(NewPageCalls(), "ReadyLaunchButton").empty()) << "the user may try again";
    EXPECT_EQ(starter_.Started().size(), 1u);
}

// The hooks run around every start, after LauncherPath is written: the first start fails, the
// user presses the button again and the second one starts the game.
TEST_F(LauncherInstallTest, TheLaunchHooksRunJustBeforeAndJustAfterEachStart)
{
    class HookedLauncher final : public Launcher {
    public:
        HookedLauncher(const Settings& settings, const fs::path& folder, const Os::RecordingProcessStarter& starter)
            : Launcher(settings, String(folder.c_str())), launcherPath_(folder / "HolWarEvertide" / "LauncherPath"),
              starter_(starter)
        {
        }
        void OnBeforeLaunchGame() override { Seen("before"); }
        void OnAfterLaunchGame() override { Seen("after"); }

        std::vector<std::string> seen;

    private:
        void Seen(const std::string& hook)
        {
            seen.push_back(hook + " " + std::to_string(starter_.Started().size()) +
                           (fs::exists(launcherPath_) ? " LauncherPath" : ""));
        }

        const fs::path launcherPath_;
        const Os::RecordingProcessStarter& starter_;
    };
    makeLauncher_ = [this] { return std::make_unique<HookedLauncher>(settings_, folder_.Path(), starter_); };
    Launcher& launcher = Start();
    const auto& hooked = static_cast<const HookedLauncher&>(launcher);
    SignIn();
    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
    EXPECT_TRUE(hooked.seen.empty());

    starter_.SetStartSucceeds(false);
    launcher.SetLaunchIsGo(true);
    EXPECT_TRUE(launcher.Update(0.034f));
    starter_.SetStartSucceeds(true);
    launcher.SetLaunchIsGo(true);
    EXPECT_FALSE(launcher.Update(0.034f));
    EXPECT_EQ(hooked.seen, (std::vector<std::string>{"before 0 LauncherPath", "after 1 LauncherPath",
                                                     "before 1 LauncherPath", "after 2 LauncherPath"}));
}

// Whatever the overlay held, the installer's creation tells it that no newer launcher is needed:
// a reloaded page then gets the launcher's version and nothing that asks for another launcher.
TEST_F(LauncherInstallTest, TheInstallersCreationTellsTheOverlayThatNoNewerLauncherIsNeeded)
{
    Launcher& launcher = Start();
    Overlay* overlay = launcher.GetConnection()->GetOverlay();
    overlay->SetBootStrapperUpdate(true, 9);
    UpdateUntil([&] { return launcher.GetInstaller() != nullptr; });
    EXPECT_FALSE(overlay->IsBootStrapperUpdateRequired());

    overlay->LoadOverlayPage();
    NewPageCalls();
    FinishPageLoad();
    const std::vector<std::string> calls = NewPageCalls();
    EXPECT_EQ(Named(calls, "SetBootStrapperVersion"), std::vector<std::string>{"SetBootStrapperVersion [5]"});
    EXPECT_TRUE(Named(calls, "ShowBootStrapperUIForDownloadingNewBootStrapper").empty());
}

TEST_F(LauncherInstallTest, ASignOutCancelsTheDownloadAndTheNextSignInStartsItAgain)
{
    Launcher& launcher = StartDownloading();
    SignOut();
    EXPECT_EQ(InstallerState(), RemoteFileSystemInstaller::Cancelled);
    EXPECT_EQ(WideToAnsi(launcher.GetShownStatus().CStr()).Get(), std::string("Waiting for Nexlumina Login..."));
    hold_.Open();
    SignIn();
    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
}

// A forced relaunch stops the download and asks for the versions again; the launcher stays and
// installs the version it is then given.
TEST_F(LauncherInstallTest, AForcedRelaunchCancelsTheDownloadAndStartsOver)
{
    Launcher& launcher = StartDownloading();
    const int requests = VersionRequests();
    launcher.GetConnection()->GetImmediateMessagesProxy()->FireForceRelaunchNow();
    EXPECT_EQ(InstallerState(), RemoteFileSystemInstaller::Cancelled);
    EXPECT_EQ(WideToAnsi(launcher.GetShownStatus().CStr()).Get(), std::string("Waiting for Nexlumina Login..."));
    hold_.Open();
    UpdateUntil([&] { return VersionRequests() > requests; });
    UpdateUntil([&] { return InstallerState() == RemoteFileSystemInstaller::Complete; });
    EXPECT_TRUE(lastUpdate_);
}

// The program's end stops the installer's list threads with the launcher, before anything static
// of the process goes.
TEST_F(LauncherInstallTest, EndingTheLauncherStopsTheInstallersThreads)
{
    // Its workers serve every install of the process: started before the count, whichever test
    // ran first, they are not counted.
    static_cast<void>(ReplacedFileCloser::Instance());
    const int before = ThreadCount();
    Launcher& launcher = StartDownloading();
    EXPECT_GT(ThreadCount(), before);
    EXPECT_NE(launcher.GetInstaller(), nullptr);
    launcher_.reset();
    EXPECT_LE(ThreadCount(), before);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
