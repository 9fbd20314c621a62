#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "platform/Clock.h"
#include "tests/net/MainThreadClock.h"
#include "tests/net/TestConnection.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Testing {

String Wide(const std::string& text);
std::string Text(const Array<uint8_t>& bytes);
Array<uint8_t> ByteArray(std::string_view text);

// One stand-in platform per suite, reset before every test and given the connection's keys; time
// is the test thread's manual clock, so only the network takes real time.
class StandinTest : public ::testing::Test {
protected:
    // The answers are polled in steps of this much clock time, well below every watchdog.
    static constexpr double PollStepSeconds = 0.05;
    static constexpr float PollWaitSeconds = 0.016f;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static Standin::StandinProcess& Standin() { return *standin_; }
    // Queues answers (a JSON list) for whatever call comes next.
    static void QueueAnswers(std::string_view answers);
    // The same answer for every call of MiscServices.GetCurrentTimeUtc.
    static void AnswerAlways(std::string_view answer);
    // Calls the step, advancing the clock by PollStepSeconds after each false, until it returns
    // true; fails the test when it never does (within the hang limit of real time). Before the
    // clock moves on, the connection waits for the network for up to PollWaitSeconds.
    void RunUntil(const std::function<bool()>& step);

    MainThreadClock& clock_ = SharedMainThreadClock();
    Os::ScopedTimeSource timeSource_{clock_};
    TestConnection connection_{Wide(Standin().BaseUrl())};

private:
    static inline std::unique_ptr<Standin::StandinProcess> standin_;
};

} // namespace NexluminaBootStrapper::Testing
