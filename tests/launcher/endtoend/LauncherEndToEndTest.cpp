#include "support/Base64.h"
#include "support/TemporaryFolder.h"
#include "tests/launcher/endtoend/LauncherRun.h"
#include "tests/launcher/window/VirtualDisplay.h"
#include "tests/launcher/window/WindowEvents.h"
#include "tests/standin/StandinEventsServer.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/EndingBrowser.h"
#include "tests/support/HangLimit.h"
#include "tests/support/PeerHold.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace NexluminaBootStrapper::Testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The stand-in's page: where its fixed layout puts things, and their colours.
struct Point {
    int x;
    int y;
};
constexpr Point launchButton{840, 475};
// Inside the launch button, off its label.
constexpr Point launchButtonEdge{775, 460};
constexpr Point progressEnd{900, 194};
constexpr Point besideEverything{900, 300};
constexpr WindowScreenshot::Color background{27, 35, 48};
constexpr WindowScreenshot::Color progressBlue{74, 144, 217};
constexpr WindowScreenshot::Color launchGreen{46, 139, 87};
// The first line of the page's list of events.
constexpr int eventLineTop = 300;
constexpr int eventLineBottom = 314;
constexpr int eventLineLeft = 40;
constexpr int eventLineRight = 720;

// The installer's staging files in the folder and below it.
std::vector<fs::path> StagingFiles(const fs::path& folder)
{
    const auto staged = [](const std::string& name) {
        const auto endsWith = [&name](const std::string& end) {
            return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        return name.rfind("TEMPFILE", 0) == 0 || endsWith("TEMPFILE") || endsWith(".DOWNLOAD") || endsWith(".TEMP");
    };
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (staged(entry.path().filename().string())) {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool Near(const WindowScreenshot::Color& seen, const WindowScreenshot::Color& expected)
{
    const auto close = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
    return close(seen.red, expected.red) && close(seen.green, expected.green) && close(seen.blue, expected.blue);
}

// The launcher in a folder of its own against the stand-in's demo on a virtual display.
class LauncherEndToEnd : public testing::Test {
protected:
    LauncherEndToEnd()
        : standin_({"--demo", (folder_.Path() / "demo").string(), "--game", NX_DEMO_GAME, "--rate", "0"}),
          start_(Json::parse(standin_.StartLine())), events_(standin_)
    {
        PlaceProgram(NX_LAUNCHER_PROGRAM, Program());
    }
    void SetUp() override { ASSERT_FALSE(SharedVirtualDisplay().Name().empty()) << "no virtual display"; }
    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << ReadFile(Output()).substr(0, 20000);
        }
    }

    fs::path LauncherFolder() const { return folder_.Path() / "launcher"; }
    fs::path Program() const { return LauncherFolder() / OwnLauncherName(); }
    fs::path GameData() const { return LauncherFolder() / "HolWarEvertide"; }
    fs::path Output() const { return folder_.Path() / "launcher-output.txt"; }
    // The launcher's temporary folder.
    fs::path Temporary() const { return folder_.Path() / "tmp"; }
    std::string Token() const { return start_.at("authToken"); }

    // The environment given holds the launcher's further variables; with an overlay site of the
    // test's, when one is given.
    std::unique_ptr<LauncherProcess> StartLauncher(std::vector<std::string> environment = {},
                                                   const std::string& overlaySite = "")
    {
        // A sanitizer build checks the whole program for leaks at its end: a leak ends it with a code
        // that is not 0.
        fs::create_directories(Temporary());
        environment.push_back("DISPLAY=" + SharedVirtualDisplay().Name());
        environment.push_back("TMPDIR=" + Temporary().string());
        for (const auto& [name, value] : start_.at("environment").items()) {
            const bool replaced = name == "NX_OVERLAY_URL" && !overlaySite.empty();
            environment.push_back(name + "=" + (replaced ? overlaySite : value.get<std::string>()));
        }
        return std::make_unique<LauncherProcess>(Program(), std::vector<std::string>{"-NEXLUMINAAUTHTOKEN=" + Token(),
                                                                                    "-NXBSDEBUG=true"},
                                                 environment, Output());
    }

    // Looks until the condition holds; false, with a failure that names what, after the limit.
    static bool WaitFor(const std::function<bool()>& done, const std::string& what, std::chrono::seconds limit = hangLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "waited in vain for " << what;
                // What the window showed then, in the test's folder.
                LauncherWindowShot().WritePng(testing::UnitTest::GetInstance()->current_test_info()->name() +
                                              std::string(".png"));
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    int WebMethodCalls(const std::string& webObject, const std::string& method) const
    {
        int count = 0;
        for (const Json& request : Json::parse(standin_.Get("requests"))) {
            const Json call = request.value("webMethod", Json());
            count += call.is_object() && call.value("webObject", Json()) == webObject &&
                             call.value("method", Json()) == method
                         ? 1
                         : 0;
        }
        return count;
    }
    static bool Shows(const Point& point, const WindowScreenshot::Color& color)
    {
        const WindowScreenshot shot = LauncherWindowShot();
        return !shot.IsEmpty() && Near(shot.At(point.x, point.y), color);
    }
    static bool EventLineShown()
    {
        const WindowScreenshot shot = LauncherWindowShot();
        for (int y = eventLineTop; !shot.IsEmpty() && y < eventLineBottom; ++y) {
            for (int x = eventLineLeft; x < eventLineRight; ++x) {
                if (!Near(shot.At(x, y), background)) {
                    return true;
                }
            }
        }
        return false;
    }

    TemporaryFolder folder_{"launcher-endtoend"};
    Standin::StandinProcess standin_;
    Json start_;
    Standin::StandinEventsServer events_;
};

// The demo from the command line's token to the game: the page signs in with the token, the
// allowed versions are asked for and installed with the page showing the progress, an event of the
// events server reaches the page, the page's launch button starts the game with the exact
// arguments, and the launcher records itself for a forced relaunch and ends.
TEST_F(LauncherEndToEnd, SignsInInstallsShowsAnEventAndStartsTheGame)
{
    const auto launcher = StartLauncher();
    ASSERT_TRUE(WaitFor([] { return FindWindowNamed(launcherTitle) != 0; }, "the window"));
    ASSERT_TRUE(WaitFor([&] { return WebMethodCalls("UserIdentities", "GetByAuthToken") > 0; }, "the sign-in by token"));
    ASSERT_TRUE(WaitFor([&] { return WebMethodCalls("GameVersions", "GetAllowedGameVersionsForBootStrapper") > 0; },
                        "the allowed versions"));
    ASSERT_TRUE(WaitFor([] { return Shows(launchButtonEdge, launchGreen); }, "the launch button"));
    ASSERT_TRUE(WaitFor([] { return Shows(progressEnd, progressBlue); }, "the whole progress bar"));
    EXPECT_TRUE(Shows(besideEverything, background));

    events_.WaitForRegister(0);
    EXPECT_FALSE(EventLineShown());
    events_.PushEventFields("ImmediateMessageNotification", R"([{"string": "Welcome"}, {"string": "Demo"}])");
    ASSERT_TRUE(WaitFor(EventLineShown, "the event on the page"));

    WindowEvents(FindWindowNamed(launcherTitle)).Click(launchButton.x, launchButton.y);
    EXPECT_EQ(launcher->Wait(), 0);

    const fs::path record = GameData() / "Binaries" / "DemoGameRun.json";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }, "the game's record"));
    const Json run = Json::parse(ReadFile(record));
    EXPECT_EQ(run.at("program"), (GameData() / "Binaries" / "DemoGame").string());
    EXPECT_EQ(run.at("arguments"), Json({"-NEXLUMINAAUTHTOKEN=" + Token(), "-NEXLUMINAMAJORVERSION=1",
                                         "-NEXLUMINAMINORVERSION=0", "-NXBSDEBUG=true"}));
    EXPECT_EQ(ReadFile(GameData() / "LauncherPath"), LauncherFolder().string() + "\\..\\HolWarEvertideLauncher");

    const fs::path installed = start_.at("installed").get<std::string>();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(installed)) {
        if (entry.is_regular_file()) {
            const fs::path name = fs::relative(entry.path(), installed);
            EXPECT_EQ(ReadFile(GameData() / name), ReadFile(entry.path())) << name;
        }
    }
    const std::string secret = Token().substr(2);
    EXPECT_EQ(ReadFile(Output()).find(secret), std::string::npos) << "the token in the debug output";
    EXPECT_EQ(ReadFile(LauncherFolder() / "runlog.log").find(secret), std::string::npos);
}

// The launcher's browser ends with a segmentation fault at its first start: the launcher starts it
// again, and signs in, installs and starts the game as if nothing had happened.
TEST_F(LauncherEndToEnd, ABrowserThatEndsAtItsFirstStartCostsTheLauncherNothing)
{
    fs::create_directories(folder_.Path() / "browser");
    const EndingBrowser ending(folder_.Path() / "browser", EndingBrowser::When::AtOnce);
    const auto launcher = StartLauncher({"PATH=" + ending.Folder().string() + ":" + std::getenv("PATH")});
    ASSERT_TRUE(WaitFor([] { return Shows(launchButtonEdge, launchGreen); }, "the launch button"));
    ASSERT_TRUE(WaitFor([] { return Shows(progressEnd, progressBlue); }, "the whole progress bar"));
    WindowEvents(FindWindowNamed(launcherTitle)).Click(launchButton.x, launchButton.y);
    EXPECT_EQ(launcher->Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(GameData() / "Binaries" / "DemoGameRun.json"); }, "the game's record"));
    EXPECT_EQ(ending.Starts(), 2);
    const std::string output = ReadFile(Output());
    EXPECT_NE(output.find("ChromiumWebCore: the browser ended before the view was made; it is started again"),
              std::string::npos);
    EXPECT_EQ(output.find("non-existing ViewData"), std::string::npos);
}

// A page that the launcher shows writes the launcher's token in every form that a line may hold it
// in: on its console, in a trace, in a dialog and in an uncaught error. No line of the launcher's
// output (its debug output, the browser's lines that it passes on) nor of its run log holds it.
TEST_F(LauncherEndToEnd, TheTokenThatAPageWritesInAnyFormIsInNoLineOfTheOutput)
{
    const std::string page = R"(<!DOCTYPE html><body><script>
const token = new URLSearchParams(location.search).get('authToken');
if (token) {
  const escaped = (prefix, width) =>
    [...token].map((c) => prefix + c.charCodeAt(0).toString(16).padStart(width, '0')).join('');
  const forms = [token, token.toUpperCase(), escaped('%', 2), escaped('\\u', 4), JSON.stringify({t: token}),
                 'https://x/cb#access_token=' + token, 'https://h/app#/login?authToken=' + token,
                 'https://user:' + token + '@host/', 'https:\\/\\/h\\/p?authToken=' + token,
                 'https://h/p?q=a b&authToken=' + token];
  for (const form of forms) { console.log('form ' + form); }
  if (window.nativeInterface) { nativeInterface.trace('trace ' + forms.join(' ')); }
  alert('alert ' + forms.join(' '));
  setTimeout(() => { throw new Error('thrown ' + forms.join(' ')); }, 0);
}
</script></body>)";
    standin_.Post("files/put", Json{{"path", "/files/leaky/Overlay/Overlay/"},
                                    {"contentType", "text/html; charset=utf-8"},
                                    {"body", Base64(Bytes(page.begin(), page.end()))}}
                                   .dump());
    const auto launcher = StartLauncher({}, standin_.BaseUrl() + "files/leaky/Overlay/Overlay/");
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string output = ReadFile(Output());
            return output.find("Message: Error: thrown") != std::string::npos &&
                   output.find("Uncaught Error: thrown") != std::string::npos;
        },
        "the page's lines"));
    ASSERT_TRUE(WaitFor([] { return FindWindowNamed(launcherTitle) != 0; }, "the window"));
    WindowEvents(FindWindowNamed(launcherTitle)).CloseButton();
    EXPECT_EQ(launcher->Wait(), 0);

    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    const auto escaped = [this](const char* prefix, const char* format) {
        std::string text;
        for (const char c : Token()) {
            char unit[8];
            std::snprintf(unit, sizeof unit, format, static_cast<unsigned char>(c));
            text += prefix + std::string(unit);
        }
        return text;
    };
    const std::string output = lower(ReadFile(Output()));
    const std::string runLog = lower(ReadFile(LauncherFolder() / "runlog.log"));
    for (const std::string& form : {Token().substr(2), escaped("%", "%02x"), escaped("\\u", "%04x")}) {
        EXPECT_EQ(output.find(form), std::string::npos) << form;
        EXPECT_EQ(runLog.find(form), std::string::npos) << form;
    }
    // Each form was there to hide: the console's lines, the trace, the dialog, the error.
    std::size_t hidden = 0;
    for (std::size_t at = output.find("message: form ********"); at != std::string::npos;
         at = output.find("message: form ********", at + 1)) {
        ++hidden;
    }
    EXPECT_GE(hidden, 4u) << output.substr(0, 20000);
    for (const char* line : {"trace ********", "alert answered: alert ********", "message: error: thrown ********"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line;
    }
}

// The demo's largest plain file is held in the middle of its body, each time it is asked for, so
// that the install is still running whatever the test does meanwhile and however slowly.
class LauncherEndToEndHeldInstall : public LauncherEndToEnd {
protected:
    LauncherEndToEndHeldInstall()
    {
        const Json fixture = Json::parse(ReadFile(folder_.Path() / "demo" / "fixture" / "fixture.json"));
        const Json& files = fixture.at("versions").at(0).at("files");
        const auto held = std::find_if(files.begin(), files.end(),
                                       [](const Json& file) { return file.at("name") == "Content\\Textures.pak"; });
        if (held == files.end()) {
            ADD_FAILURE() << "the demo has no Content\\Textures.pak";
            return;
        }
        standin_.HoldDeliveries(held->at("path").get<std::string>(), hold_, 1000);
    }
    // Until the held file's transfer has come to the hold.
    bool WaitForTheHeldFile() { return hold_.WaitUntilHeld(1); }

    PeerHold hold_;
};

// A forced relaunch of the version being installed starts the program recorded in LauncherPath
// with the token and asks for the versions again; the launcher stays, and closing its window in the
// middle of the download ends it cleanly.
TEST_F(LauncherEndToEndHeldInstall, AForcedRelaunchStartsTheRecordedProgram)
{
    const fs::path relaunched = folder_.Path() / "relaunched" / "DemoGame";
    fs::create_directories(relaunched.parent_path());
    fs::copy_file(NX_DEMO_GAME, relaunched);
    WriteFile(GameData() / "LauncherPath", relaunched.string());

    const auto launcher = StartLauncher();
    events_.WaitForRegister(0);
    ASSERT_TRUE(WaitForTheHeldFile()) << "the install";
    const int platformRequests = WebMethodCalls("GamePlatforms", "GetPlatform");
    events_.PushEventFields("ForceRelaunchClientNotification",
                            R"([{"int32": 1}, {"int32": 1}, {"int32": 5}, {"string": "Restarting"},)"
                            R"( {"string": "Now"}])");

    const fs::path record = relaunched.parent_path() / "DemoGameRun.json";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }, "the relaunched program"));
    EXPECT_EQ(Json::parse(ReadFile(record)).at("arguments"), Json({"-NEXLUMINAAUTHTOKEN=" + Token()}));
    ASSERT_TRUE(WaitFor([&] { return WebMethodCalls("GamePlatforms", "GetPlatform") > platformRequests; },
                        "the versions asked for again"));
    EXPECT_TRUE(launcher->Running());

    WindowEvents(FindWindowNamed(launcherTitle)).CloseButton();
    EXPECT_EQ(launcher->Wait(), 0);
}

// A signal that asks the launcher to end in the middle of the install ends it as its close button
// does: the download stopped with no staging file left, its browser's profile folder removed, 0.
TEST_F(LauncherEndToEndHeldInstall, ASignalInTheMiddleOfTheInstallEndsItAsItsCloseButtonDoes)
{
    const auto launcher = StartLauncher();
    ASSERT_TRUE(WaitForTheHeldFile()) << "the install";
    ASSERT_TRUE(WaitFor([&] { return !StagingFiles(GameData()).empty(); }, "a file being downloaded"));
    launcher->Signal(SIGTERM);
    EXPECT_EQ(launcher->Wait(), 0);
    EXPECT_EQ(StagingFiles(GameData()), std::vector<fs::path>{});
    EXPECT_EQ(BrowserProfiles(Temporary()), std::vector<fs::path>{});
    EXPECT_EQ(FindWindowNamed(launcherTitle), 0ul);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
