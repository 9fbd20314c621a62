#include "base/LaunchProcess.h"
#include "base/OpenFileDialog.h"
#include "base/TextConversion.h"

#include "platform/DebugOutputCapture.h"
#include "platform/RecordingProcessStarter.h"
#include "support/ProbeReport.h"

#include "support/TemporaryFolder.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace NexluminaBootStrapper;
using Arguments = std::vector<std::string>;

namespace {

// Records every start and lets the test do it for real.
class RecordedProcesses : public testing::Test {
protected:
    Os::RecordingProcessStarter starter;
    Os::ScopedProcessStarter install{starter};
    Os::DebugOutputCapture debug;

    Arguments OnlyStart() const
    {
        const auto started = starter.Started();
        EXPECT_EQ(started.size(), 1u);
        return started.empty() ? Arguments{} : started.front();
    }
};

struct SplitCase {
    const char16_t* text;
    Arguments expected;
};

} // namespace

TEST_F(RecordedProcesses, ArgumentTextIsSplitAsOnWindows)
{
    const SplitCase cases[] = {
        {u"-a -b", {"-a", "-b"}},
        {u"", {}},
        {u"  \t x \t y  ", {"x", "y"}},
        {u"\"two words\" three", {"two words", "three"}},
        {u"a\"b c\"d", {"ab cd"}},
        {u"\"\"", {""}},
        {u"a\\b\\\\c", {"a\\b\\\\c"}},
        {u"a\\\"b", {"a\"b"}},
        {u"a\\\\\"b c\"", {"a\\b c"}},
        {u"a\\\\\\\"b", {"a\\\"b"}},
        {u"\"a\"\"b\"", {"a\"b"}},
        {u"\"C:\\Program Files\\\\\" -x", {"C:\\Program Files\\", "-x"}},
        {u"\"open end", {"open end"}},
        {u"-PATH=caf\u00e9", {"-PATH=caf\xc3\xa9"}},
    };
    for (const SplitCase& c : cases) {
        Os::RecordingProcessStarter each;
        const Os::ScopedProcessStarter installEach(each);
        LaunchProcess(u"/games/game", c.text);
        Arguments expected{"/games/game"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        ASSERT_EQ(each.Started().size(), 1u);
        EXPECT_EQ(each.Started().front(), expected) << WideToAnsi(c.text).Get();
    }
}

// Each argument quoted and all of them joined by spaces split back into the very arguments; one
// that needs no quotes is left as it is.
TEST_F(RecordedProcesses, QuotedArgumentsSplitBackOneForOne)
{
    const struct {
        const char16_t* argument;
        const char16_t* quoted;
    } cases[] = {
        {u"-a", u"-a"},
        {u"C:\\Games\\Game.exe", u"C:\\Games\\Game.exe"},
        {u"-PATH=caf\u00e9", u"-PATH=caf\u00e9"},
        {u"-LOG=C:\\My Logs\\game.txt", u"\"-LOG=C:\\My Logs\\game.txt\""},
        {u"", u"\"\""},
        {u"tab\there", u"\"tab\there\""},
        {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"a\"b", u"\"a\\\"b\""},
        {u"C:\\My Dir\\", u"\"C:\\My Dir\\\\\""},
        {u"x\\\"y", u"\"x\\\\\\\"y\""},
        {u"\\\\ends\\\\", u"\\\\ends\\\\"},
        {u"\"", u"\"\\\"\""},
    };
    String all;
    Arguments expected{"/games/game"};
    for (const auto& c : cases) {
        const String quoted = QuoteArgument(c.argument);
        EXPECT_EQ(quoted.View(), std::u16string_view(c.quoted)) << WideToAnsi(c.argument).Get();
        all += String(u" ") + quoted;
        expected.push_back(WideToAnsi(c.argument).Get());
    }
    LaunchProcess(u"/games/game", all);
    EXPECT_EQ(OnlyStart(), expected);
}

TEST_F(RecordedProcesses, PathIsTheWholeProgramPathWithSlashes)
{
    LaunchProcess(u"C:\\Program Files\\Hollowmere\\HolWarGame", u"-a");
    EXPECT_EQ(OnlyStart(), (Arguments{"C:/Program Files/Hollowmere/HolWarGame", "-a"}));
    EXPECT_EQ(debug.Lines(), (Arguments{"Launching C:\\Program Files\\Hollowmere\\HolWarGame -a"}));
}

TEST_F(RecordedProcesses, WithArgsJoinsTheTextsWithOneSpace)
{
    LaunchProcessWithArgs(u"/games/game", u"-a", u"-b");
    LaunchProcessWithArgs(u"/games/game", u"", u"-b");
    LaunchProcess(u"/games/game", u"");
    EXPECT_EQ(debug.Lines(),
              (Arguments{"Launching /games/game -a -b", "Launching /games/game  -b", "Launching /games/game "}));
    EXPECT_EQ(starter.Started(), (std::vector<Arguments>{{"/games/game", "-a", "-b"}, {"/games/game", "-b"},
                                                         {"/games/game"}}));
}

TEST_F(RecordedProcesses, DebugLineHidesTheAuthenticationToken)
{
    LaunchProcess(u"/games/game",
                  u"-x -NEXLUMINAAUTHTOKEN=3f2a9c1e-0000-4d4d-8e8e-123456789abc -nexluminaauthtoken=\"low er\" -y");
    EXPECT_EQ(debug.Lines(),
              (Arguments{"Launching /games/game -x -NEXLUMINAAUTHTOKEN=******** -NEXLUMINAAUTHTOKEN=******** -y"}));
    EXPECT_EQ(OnlyStart(), (Arguments{"/games/game", "-x", "-NEXLUMINAAUTHTOKEN=3f2a9c1e-0000-4d4d-8e8e-123456789abc",
                                      "-nexluminaauthtoken=low er", "-y"}));
}

TEST_F(RecordedProcesses, CommandLineLongerThan1023UnitsIsRefused)
{
    const String path(u"/games/game");
    const uint32_t room = 1023 - path.Length() - 1;
    LaunchProcess(path, String(std::u16string(room, u'a').c_str()));
    EXPECT_EQ(starter.Started().size(), 1u);

    LaunchProcess(path, String(std::u16string(room + 1, u'a').c_str()));
    EXPECT_EQ(starter.Started().size(), 1u);
    const Arguments lines = debug.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "LaunchProcess: the command line of 1024 units is too long");
    EXPECT_EQ(lines[2], "Failed to start process: /games/game");
}

TEST_F(RecordedProcesses, FailedStartIsOnlyLogged)
{
    starter.SetStartSucceeds(false);
    LaunchProcess(u"/games/game", u"-a");
    EXPECT_EQ(debug.Lines(), (Arguments{"Launching /games/game -a", "Failed to start process: /games/game"}));
}

TEST_F(RecordedProcesses, OpenFileDialogGivesTheChosenPath)
{
    starter.SetCapturedRun(Os::CapturedRun{0, "/home/user/caf\xc3\xa9.txt\n"});
    String chosen(u"unchanged");
    EXPECT_TRUE(ShowOpenFileDialog(u"\\home\\user", chosen));
    EXPECT_EQ(chosen.View(), u"/home/user/caf\u00e9.txt");
    ASSERT_EQ(starter.Ran().size(), 1u);
    EXPECT_EQ(starter.Ran().front().back(), "--filename=/home/user/");

    starter.SetCapturedRun(std::nullopt);
    EXPECT_FALSE(ShowOpenFileDialog(u"/home/user", chosen));
    EXPECT_EQ(chosen.View(), u"/home/user/caf\u00e9.txt");
}

namespace {

// Starts for real and waits for what was started.
class RealProcesses : public testing::Test {
protected:
    static constexpr auto childTimeLimit = Testing::hangLimit;

    class WaitingStarter final : public Os::ProcessStarter {
    public:
        std::optional<std::shared_future<int>> Start(const Arguments& arguments) override
        {
            auto exit = system_.Start(arguments);
            if (exit) {
                exits.push_back(*exit);
            }
            return exit;
        }
        std::optional<Os::CapturedRun> RunCapturingOutput(const Arguments& arguments) override
        {
            return system_.RunCapturingOutput(arguments);
        }

        std::vector<std::shared_future<int>> exits;

    private:
        Os::ProcessStarter& system_ = Os::CurrentProcessStarter();
    };

    bool AllEnded() const
    {
        for (const auto& exit : starter.exits) {
            if (exit.wait_for(childTimeLimit) != std::future_status::ready) {
                return false;
            }
        }
        return true;
    }

    WaitingStarter starter;
    Os::ScopedProcessStarter install{starter};
    Os::DebugOutputCapture debug;
    Testing::ProbeOutput probe;
};

} // namespace

TEST_F(RealProcesses, ProgramWithSpacesInItsPathGetsTheArgumentsAndTheToken)
{
    const Testing::TemporaryFolder scratch("Hollowmere Wardenfell");
    const std::filesystem::path program = scratch.Path() / "Game Binary";
    std::filesystem::create_symlink(NX_PROCESS_PROBE, program);
    String windowsPath(program.c_str());
    windowsPath.ReplaceInPlace(u"/", u"\\");

    LaunchProcess(windowsPath, u"\"quoted words\" a\\\"b -NEXLUMINAAUTHTOKEN=secret-value");
    ASSERT_EQ(starter.exits.size(), 1u);
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(probe.Read().arguments,
              (Arguments{program.string(), "quoted words", "a\"b", "-NEXLUMINAAUTHTOKEN=secret-value"}));
    const std::string log = debug.Text();
    EXPECT_EQ(log.find("secret-value"), std::string::npos) << log;
    EXPECT_NE(log.find("-NEXLUMINAAUTHTOKEN=********"), std::string::npos) << log;
}

TEST_F(RealProcesses, MissingProgramLogsTheFailureAndReturns)
{
    LaunchProcess(u"\\nonexistent\\Game", u"-a");
    EXPECT_TRUE(starter.exits.empty());
    EXPECT_EQ(debug.Lines(), (Arguments{"Launching \\nonexistent\\Game -a", "Failed to start process: \\nonexistent\\Game"}));
    EXPECT_FALSE(probe.Written());
}
