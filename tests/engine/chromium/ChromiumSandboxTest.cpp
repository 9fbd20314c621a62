#include "platform/DebugOutputCapture.h"
#include "platform/ProcessStarter.h"
#include "platform/ProgramPath.h"
#include "platform/UserNamespace.h"
#include "tests/engine/ProcessGroupStat.h"
#include "tests/engine/chromium/ChromiumTestSupport.h"
#include "tests/support/EndingBrowser.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace NexluminaBootStrapper::Engine {
namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string CommandLine(pid_t pid)
{
    std::string line = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

std::string UserNamespace(const std::string& process)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + process + "/ns/user", error).string();
}

// The value of a line of /proc/<pid>/status, such as "Seccomp".
std::string StatusField(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
        }
    }
    return {};
}

std::vector<std::string> LinesAbout(const Os::DebugOutputCapture& log, const std::string& word)
{
    std::vector<std::string> lines = log.Lines();
    std::erase_if(lines, [&word](const std::string& line) { return line.find(word) == std::string::npos; });
    return lines;
}

// A core of its own shows a page that runs a script, and the test looks at the browser's processes
// while they run.
class ChromiumSandbox : public testing::Test {
protected:
    // Shows the page, then notes the command lines of the browser's processes and which of them
    // are renderers.
    testing::AssertionResult ShowPage(const WebConfig& config)
    {
        core_ = std::make_unique<ChromiumWebCore>(config);
        view_ = CreateWebViewWhenMade(*core_, 64, 64);
        if (view_ == nullptr) {
            return testing::AssertionFailure() << "no view:\n" << log_.Text();
        }
        if (!RunTracingPage(*core_, *view_, listener_, "ran")) {
            return testing::AssertionFailure() << "the page's script did not run:\n" << log_.Text();
        }
        for (const ProcessStat& process : ProcessesInGroup(core_->BrowserProcessId())) {
            const std::string line = CommandLine(process.pid);
            commandLines_.push_back(line);
            if (line.find("--type=renderer") != std::string::npos) {
                renderers_.push_back(process.pid);
            }
        }
        return testing::AssertionSuccess();
    }
    bool AnyWithoutSandbox() const
    {
        return std::any_of(commandLines_.begin(), commandLines_.end(),
                           [](const std::string& line) { return line.find("--no-sandbox") != std::string::npos; });
    }
    void EndCore()
    {
        if (view_) {
            view_->Destroy();
            core_->Update();
            view_ = nullptr;
        }
        core_.reset();
        listener_.calls.clear();
        commandLines_.clear();
        renderers_.clear();
    }
    void TearDown() override { EndCore(); }

    // Starts this test again as the unprivileged user "nobody", with a home and a temporary folder
    // of its own, and takes its outcome.
    void RunAsUnprivilegedUser()
    {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_FALSE(Os::FindProgramOnPath("setpriv").empty());
        // The program is copied into the folder: the build tree need not be open to that user.
        const Testing::TemporaryFolder folder("chromium-sandbox");
        const std::filesystem::path program = folder.Path() / "tests";
        std::filesystem::copy_file("/proc/self/exe", program);
        ASSERT_EQ(chown(folder.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
        const std::string home = folder.Path().string();
        const auto run = Os::CurrentProcessStarter().RunCapturingOutput(
            {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
             "--clear-groups", "env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX", "-u",
             "GTEST_SHARD_STATUS_FILE", "HOME=" + home, "TMPDIR=" + home, program.string(),
             std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()});
        ASSERT_TRUE(run.has_value());
        const std::size_t skipped = run->output.find("[  SKIPPED ]");
        if (run->exitCode == 0 && skipped != std::string::npos) {
            GTEST_SKIP() << "as nobody: " << run->output.substr(0, skipped);
        }
        EXPECT_EQ(run->exitCode, 0) << run->output;
        EXPECT_NE(run->output.find("[  PASSED  ] 1 test."), std::string::npos) << run->output;
    }

    Os::DebugOutputCapture log_;
    std::unique_ptr<ChromiumWebCore> core_;
    RecordingListener listener_;
    WebView* view_ = nullptr;
    std::vector<std::string> commandLines_;
    std::vector<pid_t> renderers_;
};

WebConfig Quiet()
{
    WebConfig config;
    config.logLevel = LogLevel::None;
    return config;
}

// The browser refuses its sandbox to root: it runs without, and one line says so.
TEST_F(ChromiumSandbox, AsRootTheBrowserRunsWithoutItsSandboxAndOneLineSaysSo)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the tests do not run as root here";
    }
    ASSERT_TRUE(ShowPage(Quiet()));
    EXPECT_TRUE(AnyWithoutSandbox());
    EXPECT_EQ(LinesAbout(log_, "sandbox"),
              std::vector<std::string>{"ChromiumWebCore: the browser runs without its sandbox: the launcher runs as root"});
}

// For a launcher of an unprivileged user, the page runs in the browser's sandbox: its renderer in a
// user namespace of its own, with its system calls filtered (seccomp's filter mode).
TEST_F(ChromiumSandbox, ForAnUnprivilegedUserThePageRendersInTheSandbox)
{
    if (geteuid() == 0) {
        RunAsUnprivilegedUser();
        return;
    }
    if (!Os::CanMakeUserNamespace()) {
        GTEST_SKIP() << "this system lets an unprivileged user make no user namespace";
    }
    ASSERT_TRUE(ShowPage(Quiet()));
    EXPECT_FALSE(AnyWithoutSandbox()) << testing::PrintToString(commandLines_);
    EXPECT_TRUE(LinesAbout(log_, "sandbox").empty()) << log_.Text();
    ASSERT_FALSE(renderers_.empty()) << testing::PrintToString(commandLines_);
    for (const pid_t renderer : renderers_) {
        EXPECT_NE(UserNamespace(std::to_string(renderer)), "") << renderer;
        EXPECT_NE(UserNamespace(std::to_string(renderer)), UserNamespace("self")) << renderer;
        EXPECT_EQ(StatusField(renderer, "Seccomp"), "2") << renderer;
    }
}

// Where the sandbox cannot be made, the browser says so and ends at once: here a browser that
// refuses to start unless it is told to run without, ending before the engine has written its first
// call or after it has read some of it. The engine starts it once more without its sandbox, says so
// in one line, and the page runs.
TEST_F(ChromiumSandbox, ABrowserThatCannotStartInItsSandboxIsStartedAgainWithout)
{
    if (geteuid() == 0) {
        RunAsUnprivilegedUser();
        return;
    }
    const Testing::TemporaryFolder folder("chromium-no-sandbox");
    const std::string says = "echo '[1:1:FATAL:zygote_host_impl_linux.cc(128)] No usable sandbox! If this is a Debian "
                             "system, please install the chromium-sandbox package' >&2; ";
    for (const std::string& refusal : {says + "exit 1", "head -c 1 <&3 >/dev/null; " + says + "exit 1"}) {
        SCOPED_TRACE(refusal);
        WebConfig config = Quiet();
        config.browserPath = (folder.Path() / "browser").string();
        std::ofstream(config.browserPath) << "#!/bin/sh\n"
                                             "case \" $* \" in *\" --no-sandbox \"*) exec chromium-headless-shell "
                                             "\"$@\";; esac\n"
                                          << refusal << "\n";
        ASSERT_EQ(chmod(config.browserPath.c_str(), 0700), 0);
        const std::size_t before = LinesAbout(log_, "sandbox").size();
        ASSERT_TRUE(ShowPage(config));
        EXPECT_TRUE(AnyWithoutSandbox());
        const auto lines = LinesAbout(log_, "sandbox");
        ASSERT_EQ(lines.size(), before + 1) << log_.Text();
        EXPECT_EQ(lines.back(), "ChromiumWebCore: the browser did not start in its sandbox (it said that it has no "
                                "usable sandbox); it runs without it from now on");
        EndCore();
    }
}

// A browser that ends as it starts for another cause (a segmentation fault) is started again in
// its sandbox, and the page renders there.
TEST_F(ChromiumSandbox, ABrowserThatEndsAsItStartsForAnotherCauseKeepsItsSandbox)
{
    if (geteuid() == 0) {
        RunAsUnprivilegedUser();
        return;
    }
    if (!Os::CanMakeUserNamespace()) {
        GTEST_SKIP() << "this system lets an unprivileged user make no user namespace";
    }
    const Testing::TemporaryFolder folder("chromium-ending");
    const Testing::EndingBrowser ending(folder.Path(), Testing::EndingBrowser::When::AtOnce);
    WebConfig config = Quiet();
    config.browserPath = ending.Path().string();
    ASSERT_TRUE(ShowPage(config));
    EXPECT_EQ(ending.Starts(), 2);
    EXPECT_FALSE(AnyWithoutSandbox()) << testing::PrintToString(commandLines_);
    EXPECT_TRUE(LinesAbout(log_, "sandbox").empty()) << log_.Text();
    ASSERT_FALSE(renderers_.empty());
    EXPECT_NE(UserNamespace(std::to_string(renderers_.front())), UserNamespace("self"));
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
