// Each case runs in a child process of its own: a request to end is the process's for good.
#include "platform/Clock.h"
#include "platform/EndSignals.h"
#include "platform/ManualClock.h"

#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <unistd.h>

using namespace NexluminaBootStrapper::Os;

namespace {

constexpr int hangSeconds = static_cast<int>(NexluminaBootStrapper::Testing::hangLimit.count());

// True once the descriptor is readable, waiting at most the hang limit for it.
bool BecomesReadable(int fd, int milliseconds = hangSeconds * 1000)
{
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, milliseconds) == 1 && (wait.revents & POLLIN) != 0;
}

// The child's checks, as its exit code: 0 when all held, else the number of the first that failed.
// A signal that kept its default action ends the child with the signal instead.
int SignalIsOnlyRecorded(int signal, bool ignoredAtStart)
{
    ::alarm(hangSeconds);
    std::signal(signal, ignoredAtStart ? SIG_IGN : SIG_DFL);
    if (!InstallEndSignalHandler() || EndRequested() || BecomesReadable(EndRequestDescriptor(), 0)) {
        return 1;
    }
    // To the whole process, as kill and a terminal send it.
    ::kill(::getpid(), signal);
    if (ignoredAtStart) {
        // An ignored signal is dropped as it is sent.
        return EndRequested() || BecomesReadable(EndRequestDescriptor(), 0) ? 2 : 0;
    }
    if (!BecomesReadable(EndRequestDescriptor()) || !EndRequested()) {
        return 3;
    }
    // Further signals, of every kind, while the program ends: nothing changes.
    for (const int again : {signal, SIGTERM, SIGINT, SIGHUP}) {
        ::kill(::getpid(), again);
    }
    return EndRequested() && BecomesReadable(EndRequestDescriptor(), 0) ? 0 : 4;
}

TEST(EndSignalsDeathTest, EachSignalThatEndsTheProgramIsOnlyRecordedAndOneIgnoredAtStartStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        int signal;
        bool ignoredAtStart;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGHUP ignored at start (nohup)", SIGHUP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(std::exit(SignalIsOnlyRecorded(c.signal, c.ignoredAtStart)), testing::ExitedWithCode(0), "");
    }
}

// Test time that passes at once; the first sleep also brings a SIGTERM, as if it came meanwhile.
class SignalDuringSleepClock final : public TimeSource {
public:
    double NowSeconds() override { return clock_.NowSeconds(); }
    void SleepMilliseconds(uint32_t milliseconds) override { clock_.SleepMilliseconds(milliseconds); }
    void SleepUntilSeconds(double deadline) override
    {
        if (!signalled_) {
            signalled_ = true;
            ::kill(::getpid(), SIGTERM);
            BecomesReadable(EndRequestDescriptor());
        }
        clock_.SleepUntilSeconds(deadline);
    }

private:
    ManualClock clock_;
    bool signalled_ = false;
};

int SleepEndsForARequest()
{
    ::alarm(hangSeconds);
    std::signal(SIGTERM, SIG_DFL);
    if (!InstallEndSignalHandler()) {
        return 1;
    }
    ManualClock quiet;
    {
        const ScopedTimeSource install(quiet);
        if (!SleepUntilSecondsUnlessEndRequested(30.0) || quiet.NowSeconds() != 30.0) {
            return 2;
        }
    }
    SignalDuringSleepClock signalling;
    const ScopedTimeSource install(signalling);
    if (SleepUntilSecondsUnlessEndRequested(30.0) || signalling.NowSeconds() >= 1.0) {
        return 3;
    }
    // Once asked, the program sleeps no more.
    return !SleepUntilSecondsUnlessEndRequested(60.0) && signalling.NowSeconds() < 1.0 ? 0 : 4;
}

TEST(EndSignalsDeathTest, ASleepLastsToItsDeadlineUnlessARequestComesFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(SleepEndsForARequest()), testing::ExitedWithCode(0), "");
}

// Without the handler no request can come: the sleep is the time source's own.
TEST(EndSignals, WithoutTheHandlerASleepLastsToItsDeadline)
{
    ManualClock clock(5.0);
    const ScopedTimeSource install(clock);
    EXPECT_TRUE(SleepUntilSecondsUnlessEndRequested(7.5));
    EXPECT_EQ(clock.NowSeconds(), 7.5);
    EXPECT_FALSE(EndRequested());
    EXPECT_EQ(EndRequestDescriptor(), -1);
}

} // namespace
