// The launcher program's first moments when what it needs is missing: a display, the platform.
#include "support/TemporaryFolder.h"
#include "tests/launcher/ChildProcess.h"
#include "tests/launcher/endtoend/LauncherRun.h"
#include "tests/launcher/window/StatusPixels.h"
#include "tests/launcher/window/VirtualDisplay.h"
#include "tests/launcher/window/WindowEvents.h"
#include "tests/support/HangLimit.h"
#include "tests/support/PeerHold.h"
#include "tests/support/RefusingPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> CrashDumps(const fs::path& folder)
{
    std::vector<fs::path> dumps;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".dmp") {
            dumps.push_back(entry.path());
        }
    }
    return dumps;
}

// A display name on which no X server runs.
std::string AbsentDisplay()
{
    for (int number = 500; number < 1000; ++number) {
        const std::string text = std::to_string(number);
        if (!fs::exists("/tmp/.X11-unix/X" + text) && !fs::exists("/tmp/.X" + text + "-lock")) {
            return ":" + text;
        }
    }
    return ":999";
}

// Calls the check until it holds or the hang limit has passed; true when it held.
bool Eventually(const std::function<bool()>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Without a display nothing of the launcher starts: one line says what is missing, the program
// ends with 1, and the crash handler has nothing to write.
TEST(LauncherWithoutADisplay, SaysInOneLineWhichDisplayItTriedAndEndsWithOne)
{
    const std::string absent = AbsentDisplay();
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::string line;
    };
    const Case cases[] = {
        {"DISPLAY unset", std::nullopt, "Gatewick needs a graphical display: DISPLAY is not set"},
        {"DISPLAY empty", "", "Gatewick needs a graphical display: DISPLAY is not set"},
        {"nothing answers", absent, "Gatewick needs a graphical display: cannot open the display \"" + absent + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder folder("no-display");
        const fs::path program = folder.Path() / OwnLauncherName();
        PlaceProgram(NX_LAUNCHER_PROGRAM, program);
        std::vector<std::string> environment;
        for (const std::string& variable : EnvironmentWithoutPrograms()) {
            if (variable.rfind("DISPLAY=", 0) != 0) {
                environment.push_back(variable);
            }
        }
        if (c.display) {
            environment.push_back("DISPLAY=" + *c.display);
        }
        ChildProcess child({program.string(), "-NXBSDEBUG=true"}, environment);
        EXPECT_EQ(ExitCode(child.Wait()), 1);
        EXPECT_EQ(child.ErrorText(), c.line + "\n");
        EXPECT_EQ(CrashDumps(folder.Path()), std::vector<fs::path>{});
        EXPECT_FALSE(fs::exists(folder.Path() / "runlog.log")) << "the launcher itself was started";
    }
}

// The message-box program, first on PATH: records what it was given, then holds the box open until
// the test lets it go.
class FakeMessageBox {
public:
    FakeMessageBox() : folder_("fake-message-box")
    {
        const fs::path record = folder_.Path() / "arguments";
        const fs::path program = folder_.Path() / "zenity";
        std::ofstream(program) << "#!/bin/sh\n"
                               << "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '" << record.string()
                               << ".part'\nmv '" << record.string() << ".part' '" << record.string() << "'\n"
                               << hold_.ShellStep();
        fs::permissions(program, fs::perms::owner_all);
    }

    std::string PathVariable() const
    {
        const char* path = std::getenv("PATH");
        return "PATH=" + folder_.Path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
    // The arguments of the box shown (the program's name not among them); nothing before it is.
    std::optional<std::vector<std::string>> Arguments() const
    {
        if (!fs::exists(folder_.Path() / "arguments")) {
            return std::nullopt;
        }
        const std::string text = ReadFile(folder_.Path() / "arguments");
        std::vector<std::string> arguments;
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
            arguments.push_back(text.substr(start, end - start));
        }
        return arguments;
    }
    // The box shown, and every later one, closes at once.
    void Release() { hold_.Open(); }

private:
    TemporaryFolder folder_;
    PeerHold hold_;
};

// A web service that takes a connection only when the test asks, and closes it at once: an
// attempt of the start-up's request fails only then, and the test sees that one was made.
class ClosingPort {
public:
    ClosingPort() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const uint16_t port = BindToFreeLoopbackPort(socket_);
        if (port != 0 && listen(socket_, 16) == 0) {
            url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
        }
    }
    ~ClosingPort()
    {
        if (socket_ >= 0) {
            close(socket_);
        }
    }
    ClosingPort(const ClosingPort&) = delete;
    ClosingPort& operator=(const ClosingPort&) = delete;

    // Empty when no port could be bound.
    const std::string& Url() const { return url_; }
    // Waits for a connection and closes it; false when none came within the hang limit.
    bool CloseNextConnection() const
    {
        pollfd wait{socket_, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(hangLimit).count())) != 1) {
            return false;
        }
        const int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return false;
        }
        close(connection);
        return true;
    }

private:
    int socket_;
    std::string url_;
};

// The launcher on a virtual display, its web service at an address that refuses every connection,
// so that its start-up's request for the server time fails on every attempt.
class LauncherWithoutPlatform : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(SharedVirtualDisplay().Name().empty()) << "no virtual display";
        ASSERT_NE(refusing_.Port(), 0);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            LauncherWindowShot().WritePng(testing::UnitTest::GetInstance()->current_test_info()->name() +
                                          std::string(".png"));
            std::cerr << ReadFile(Output()).substr(0, 20000);
        }
    }

    // The web service at the refusing address unless another is given; the temporary folder is
    // the test's own.
    std::unique_ptr<LauncherProcess> Start(const fs::path& program, const std::string& webService = "")
    {
        const fs::path placed = folder_.Path() / OwnLauncherName(program.filename().string());
        if (!fs::exists(placed)) {
            PlaceProgram(program, placed);
        }
        fs::create_directories(Temporary());
        return std::make_unique<LauncherProcess>(
            placed, std::vector<std::string>{},
            std::vector<std::string>{"DISPLAY=" + SharedVirtualDisplay().Name(),
                                     "NX_WEB_SERVICE_URL=" + (webService.empty() ? refusing_.Url() : webService),
                                     box_.PathVariable(), "TMPDIR=" + Temporary().string()},
            Output());
    }
    fs::path Output() const { return folder_.Path() / "output.txt"; }
    fs::path Temporary() const { return folder_.Path() / "tmp"; }

    TemporaryFolder folder_{"no-platform"};
    RefusingPort refusing_;
    FakeMessageBox box_;
};

// The window shows that the launcher connects from the start, while its first request for the
// server time is still under way: the service takes no connection until the test has looked, so
// no attempt has failed by then, however slowly the launcher started.
TEST_F(LauncherWithoutPlatform, TheWindowShowsAtOnceThatTheLauncherConnects)
{
    box_.Release();
    const ClosingPort service;
    ASSERT_FALSE(service.Url().empty());
    const auto launcher = Start(NX_LAUNCHER_PROGRAM, service.Url());
    EXPECT_TRUE(Eventually([&] {
        return ShowsConnectingStatus(LauncherWindowShot()) || box_.Arguments() || !launcher->Running();
    }));
    EXPECT_TRUE(ShowsConnectingStatus(LauncherWindowShot()));
    EXPECT_FALSE(box_.Arguments()) << "a message box before any attempt failed";
    EXPECT_TRUE(service.CloseNextConnection()) << "the start-up made no request";
}

// On a clock where the retries' pauses pass at once: the user is told in a message box while the
// window still shows the status, and the program ends with 1, its window closed, without a dump.
TEST_F(LauncherWithoutPlatform, TheUserIsToldInAMessageBoxAndTheLauncherEndsWithOne)
{
    const auto launcher = Start(NX_QUICK_CLOCK_LAUNCHER);
    ASSERT_TRUE(Eventually([&] { return box_.Arguments() || !launcher->Running(); }));
    const std::optional<std::vector<std::string>> box = box_.Arguments();
    ASSERT_TRUE(box) << "no message box";
    ASSERT_EQ(box->size(), 4u);
    EXPECT_EQ(box->at(0), "--warning");
    EXPECT_EQ(box->at(2), "--title=HolWarEvertideLauncher");
    const std::string problem = "--text=The Nexlumina platform could not be reached at " + refusing_.Url() + ".";
    EXPECT_EQ(box->at(3).rfind(problem, 0), 0u) << box->at(3);
    EXPECT_TRUE(ShowsConnectingStatus(LauncherWindowShot())) << "behind the message box";

    box_.Release();
    EXPECT_EQ(launcher->Wait(), 1);
    EXPECT_EQ(FindWindowNamed(launcherTitle), 0ul);
    EXPECT_EQ(CrashDumps(folder_.Path()), std::vector<fs::path>{});
}

// A signal that asks the launcher to end, while its start-up's request for the server time is
// retried: it ends as its close button ends it, at once, with 0, its browser's profile folder
// removed and no message box. A terminal's Ctrl-C reaches the whole group, the browser not among it.
TEST_F(LauncherWithoutPlatform, ASignalDuringTheStartUpsRetriesEndsItWithZeroAndNoMessageBox)
{
    struct Case {
        const char* what;
        int signal;
        bool toGroup;
    };
    const Case cases[] = {
        {"SIGTERM to the launcher, as kill sends it", SIGTERM, false},
        {"SIGINT to its group, as a terminal's Ctrl-C sends it", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClosingPort service;
        ASSERT_FALSE(service.Url().empty());
        const auto launcher = Start(NX_LAUNCHER_PROGRAM, service.Url());
        ASSERT_TRUE(service.CloseNextConnection()) << "the start-up made no request";
        if (c.toGroup) {
            launcher->SignalGroup(c.signal);
        } else {
            launcher->Signal(c.signal);
        }
        EXPECT_EQ(launcher->Wait(), 0);
        EXPECT_FALSE(box_.Arguments()) << "a message box after the signal";
        EXPECT_EQ(BrowserProfiles(Temporary()), std::vector<fs::path>{});
        EXPECT_EQ(FindWindowNamed(launcherTitle), 0ul);
        EXPECT_EQ(CrashDumps(folder_.Path()), std::vector<fs::path>{});
    }
}

// A terminal's hang-up while the message box says that the platform could not be reached: the box
// goes with the launcher, which ends with 0.
TEST_F(LauncherWithoutPlatform, ASignalWhileTheMessageBoxShowsEndsItAndTheBoxWithZero)
{
    const auto launcher = Start(NX_QUICK_CLOCK_LAUNCHER);
    ASSERT_TRUE(Eventually([&] { return box_.Arguments() || !launcher->Running(); }));
    ASSERT_TRUE(box_.Arguments()) << "no message box";
    launcher->Signal(SIGHUP);
    EXPECT_EQ(launcher->Wait(), 0);
    EXPECT_EQ(BrowserProfiles(Temporary()), std::vector<fs::path>{});
    EXPECT_EQ(FindWindowNamed(launcherTitle), 0ul);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
