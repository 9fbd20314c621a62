#include "platform/ProcessStarter.h"

#include "platform/EndSignals.h"
#include "platform/ManualClock.h"

#include "support/ProbeReport.h"

#include "support/TemporaryFolder.h"
#include "tests/support/HangLimit.h"
#include "tests/support/SyscallFilter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace NexluminaBootStrapper::Os;
using NexluminaBootStrapper::Testing::ProbeOutput;

namespace {

constexpr auto childTimeLimit = NexluminaBootStrapper::Testing::hangLimit;

int WaitFor(const std::shared_future<int>& exit)
{
    if (exit.wait_for(childTimeLimit) != std::future_status::ready) {
        ADD_FAILURE() << "the child did not end";
        return -1;
    }
    return exit.get();
}

// Every child of this process has been collected.
bool NoChildLeft()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

} // namespace

TEST(ProcessStarter, ChildGetsTheExactArgumentsAndOnlyTheStandardDescriptors)
{
    const ProbeOutput probe;
    // A descriptor that would leak into children unless the starter closes it.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 3);
    const NexluminaBootStrapper::Testing::TemporaryFolder scratch("folder with spaces");
    const std::filesystem::path program = scratch.Path() / "process probe";
    std::filesystem::create_symlink(NX_PROCESS_PROBE, program);

    const std::vector<std::string> arguments{program.string(), "two words", "", "\"quoted\"", "*", "$HOME"};
    const auto exit = CurrentProcessStarter().Start(arguments);
    ::close(inheritable);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(WaitFor(*exit), 0);

    const auto report = probe.Read();
    EXPECT_EQ(report.arguments, arguments);
    ASSERT_FALSE(report.descriptors.empty());
    for (const int fd : report.descriptors) {
        EXPECT_LE(fd, 2) << "descriptor " << fd << " leaked into the child";
    }
    EXPECT_TRUE(NoChildLeft());
}

TEST(ProcessStarter, MissingOrUnrunnableProgramIsNotStarted)
{
    EXPECT_FALSE(CurrentProcessStarter().Start({"/nonexistent/program"}));
    EXPECT_FALSE(CurrentProcessStarter().Start({testing::TempDir()}));
    EXPECT_FALSE(CurrentProcessStarter().Start({}));
    // The exact path is used: a bare name is not looked up on PATH.
    EXPECT_FALSE(CurrentProcessStarter().Start({"true"}));
    EXPECT_TRUE(NoChildLeft());
}

TEST(ProcessStarter, ChildrenThatNobodyWaitsForAreReaped)
{
    std::vector<std::shared_future<int>> exits;
    for (int i = 0; i < 5; ++i) {
        auto exit = CurrentProcessStarter().Start({"/bin/false"});
        ASSERT_TRUE(exit.has_value());
        exits.push_back(*exit);
    }
    for (const auto& exit : exits) {
        EXPECT_EQ(WaitFor(exit), 1);
    }
    EXPECT_TRUE(NoChildLeft());
}

TEST(ProcessStarter, RunCapturingOutputFindsTheProgramOnPathAndReadsItsOutput)
{
    const auto run = CurrentProcessStarter().RunCapturingOutput({"printf", "%s|%s\n", "a b", "\"c\""});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitCode, 0);
    EXPECT_EQ(run->output, "a b|\"c\"\n");

    const auto failed = CurrentProcessStarter().RunCapturingOutput({"false"});
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->exitCode, 1);
    EXPECT_EQ(failed->output, "");

    EXPECT_FALSE(CurrentProcessStarter().RunCapturingOutput({"nx-no-such-program"}));
    EXPECT_TRUE(NoChildLeft());
}

namespace {

// Whether the system gives the process starter pidfds, or refuses them as an older kernel or a
// sandbox's filter does: either way programs run, their output and exit code arrive, and a request
// to end ends them.
enum class Pidfds { given, refused };

constexpr Pidfds everyPidfds[] = {Pidfds::given, Pidfds::refused};

const char* NameOf(Pidfds pidfds)
{
    return pidfds == Pidfds::given ? "pidfds given" : "pidfds refused";
}

// For the rest of the process, which is a child of the test's own: a filter stays for good. False
// when the refusal did not take.
bool Arrange(Pidfds pidfds)
{
    return pidfds == Pidfds::given || (NexluminaBootStrapper::Testing::RefuseSyscalls({SYS_pidfd_open}, ENOSYS) &&
                                       ::syscall(SYS_pidfd_open, ::getpid(), 0) < 0);
}

// Where pidfds are refused: a program run to its end, and one that cannot be started.
int ProgramsRunWithoutPidfds()
{
    ::alarm(static_cast<unsigned>(childTimeLimit.count()));
    if (!Arrange(Pidfds::refused)) {
        return 1;
    }
    const auto run =
        CurrentProcessStarter().RunCapturingOutput({"sh", "-c", "echo ran; echo \"$1\"; exit 3", "sh", "a b"});
    if (!run || run->output != "ran\na b\n" || run->exitCode != 3) {
        return 2;
    }
    if (CurrentProcessStarter().RunCapturingOutput({"nx-no-such-program"})) {
        return 3;
    }
    return NoChildLeft() ? 0 : 4;
}

} // namespace

TEST(ProcessStarterDeathTest, WithoutPidfdsAProgramRunToItsEndStillGivesItsOutputAndExitCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ProgramsRunWithoutPidfds()), testing::ExitedWithCode(0), "");
}

// A program run to its end, here a shell that asks this process to end and would then sleep for a
// minute: it is ended, its output so far is kept, and nothing is started afterwards. In a child
// process of its own, since the request is the process's for good.
int ProgramRunIsEndedByAnEndRequest(Pidfds pidfds)
{
    ::alarm(static_cast<unsigned>(childTimeLimit.count()));
    std::signal(SIGTERM, SIG_DFL);
    if (!Arrange(pidfds) || !InstallEndSignalHandler()) {
        return 1;
    }
    const auto run =
        CurrentProcessStarter().RunCapturingOutput({"sh", "-c", "echo asking; kill -TERM $PPID; exec sleep 60"});
    if (!run || run->output != "asking\n" || run->exitCode != 128 + SIGTERM) {
        return 2;
    }
    return CurrentProcessStarter().RunCapturingOutput({"true"}) ? 3 : 0;
}

TEST(ProcessStarterDeathTest, ARequestToEndEndsTheProgramRunToItsEndAndNoneStartsAfterIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Pidfds pidfds : everyPidfds) {
        SCOPED_TRACE(NameOf(pidfds));
        EXPECT_EXIT(std::exit(ProgramRunIsEndedByAnEndRequest(pidfds)), testing::ExitedWithCode(0), "");
    }
}

namespace {

// A program run to its end that is asked to end (its script sends this process the request, $PPID)
// after writing "asking".
struct EndCase {
    const char* name;
    std::string script;
    int exitCode;
    // Whether it is given its time to end and then killed.
    bool killed;
};

std::vector<EndCase> EndCases()
{
    // Lasts until this process has gone, so nothing outlives a test that fails.
    const std::string stay = "while kill -0 $PPID 2>/dev/null; do sleep 0.1; done";
    return {
        {"ignores SIGTERM", "trap '' TERM; echo asking; kill -TERM $PPID; " + stay, 128 + SIGKILL, true},
        {"closed its output and ignores SIGTERM", "trap '' TERM; echo asking; exec >&-; kill -TERM $PPID; " + stay,
         128 + SIGKILL, true},
        {"ignores SIGTERM while a process it started holds its output",
         "trap '' TERM; (" + stay + ") & echo asking; kill -TERM $PPID; wait", 128 + SIGKILL, true},
        // The request comes once the child has been reaped, from what it left behind.
        {"has ended and been reaped while a process it started holds its output",
         "(while kill -0 $$ 2>/dev/null; do sleep 0.01; done; kill -TERM $PPID; " + stay + ") & echo asking", 0,
         false},
    };
}

// The time the program has to end passes on a manual clock, so none of it is waited for here.
int RunEndsForARequest(const EndCase& c, Pidfds pidfds)
{
    ::alarm(static_cast<unsigned>(childTimeLimit.count()));
    std::signal(SIGTERM, SIG_DFL);
    if (!Arrange(pidfds) || !InstallEndSignalHandler()) {
        return 1;
    }
    ManualClock clock;
    const ScopedTimeSource installClock(clock);
    const auto run = CurrentProcessStarter().RunCapturingOutput({"sh", "-c", c.script});
    if (!run) {
        return 2;
    }
    if (run->output != "asking\n" || run->exitCode != c.exitCode) {
        std::fprintf(stderr, "exit code %d, output \"%s\"\n", run->exitCode, run->output.c_str());
        return 3;
    }
    const bool givenItsTime = clock.NowSeconds() >= secondsToEndBeforeKill;
    return givenItsTime == c.killed ? 0 : 4;
}

} // namespace

TEST(ProcessStarterDeathTest, ARequestToEndEndsTheRunOfAProgramThatOutlastsSigtermOrLeavesItsOutputHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Pidfds pidfds : everyPidfds) {
        for (const EndCase& c : EndCases()) {
            SCOPED_TRACE(std::string(NameOf(pidfds)) + ", " + c.name);
            EXPECT_EXIT(std::exit(RunEndsForARequest(c, pidfds)), testing::ExitedWithCode(0), "");
        }
    }
}
