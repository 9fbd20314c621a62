#include "json/JsonMember.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodRequest.h"
#include "net/WebResponse.h"
#include "platform/DebugOutputCapture.h"
#include "platform/EndSignals.h"
#include "tests/net/MainThreadClock.h"
#include "tests/net/ServiceReplies.h"
#include "tests/net/StandinFixture.h"
#include "tests/support/HangLimit.h"
#include "tests/support/Printers.h"
#include "tests/support/RefusingPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Testing {
namespace {

// What the caller's callbacks saw.
struct Outcome {
    int successes = 0;
    int errors = 0;
    std::string result;
    int32_t errorCode = -1;
    std::string message;
    std::string url;
};

void RecordResult(const JsonMember& result, void* userData)
{
    auto& outcome = *static_cast<Outcome*>(userData);
    ++outcome.successes;
    outcome.result = Narrow(result.GetValue().ToJsonText());
}

void RecordSuccess(void* userData)
{
    ++static_cast<Outcome*>(userData)->successes;
}

void RecordError(MethodCallException* error, void* userData)
{
    auto& outcome = *static_cast<Outcome*>(userData);
    ++outcome.errors;
    outcome.errorCode = error->GetErrorCode();
    outcome.message = Narrow(error->Exception::GetMessage());
    outcome.url = Narrow(error->GetUrl());
}

class WebMethodCallTest : public StandinTest {
protected:
    std::string Url() const { return Standin().BaseUrl() + "WebObjects.ashx"; }

    void CallVoid(Outcome& outcome, int32_t mode = PlainCallMode)
    {
        CallWebMethodAsync(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                           &RecordSuccess, &RecordError, &outcome, mode);
    }

    // Ticks the connection until the outcome is in, then a few times more.
    void TickUntilDone(const Outcome& outcome)
    {
        RunUntil([&] {
            connection_.Tick();
            return outcome.successes + outcome.errors > 0;
        });
        for (int i = 0; i < 5; ++i) {
            connection_.Tick();
        }
    }
};

TEST_F(WebMethodCallTest, AnAsynchronousCallCompletesOnTheTickWithItsResult)
{
    QueueAnswers(R"([{"result":7}])");
    Outcome outcome;
    CallWebMethodAsync(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"", &ResultHandler, &RecordResult,
                       &RecordError, &outcome, PlainCallMode);
    EXPECT_EQ(connection_.Factory().Created(), 1) << "started at once";
    EXPECT_EQ(outcome.successes, 0);

    TickUntilDone(outcome);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.errors, 0);
    EXPECT_EQ(outcome.result, "7");
    EXPECT_EQ(connection_.Factory().Alive(), 0) << "the finished task is deleted";
}

TEST_F(WebMethodCallTest, EveryOutcomeReachesExactlyOneCallbackOnce)
{
    struct Case {
        const char* answers;
        int attempts;
        bool success;
        int32_t errorCode;
        std::string message;
        std::string url;
    };
    const std::string url = Url();
    const Case cases[] = {
        {R"([{"result":null}])", 1, true, -1, "", ""},
        {R"([{"status":500},{"result":null}])", 2, true, -1, "", ""},
        {R"([{"json":{"type":"Error","errorCode":116,"message":"busy"}},{"result":null}])", 2, true, -1, "", ""},
        {R"([{"json":{"type":"Error","errorCode":5,"message":"bad"}}])", 1, false, 5, "bad", url},
        {R"([{"text":"nope"}])", 1, false, 0, "", ""},
        {R"([{"raw":"01"}])", 1, false, 0, "The reply is shorter than its two flag bytes", url},
        {R"([{"error":{"Name":"NotFound","Message":"x"}}])", 1, false, 0, "x", "NotFound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        Standin().Post("requests/clear", "{}");
        QueueAnswers(c.answers);
        const int createdBefore = connection_.Factory().Created();
        Outcome outcome;
        CallVoid(outcome);
        TickUntilDone(outcome);
        EXPECT_EQ(outcome.successes, c.success ? 1 : 0);
        EXPECT_EQ(outcome.errors, c.success ? 0 : 1);
        EXPECT_EQ(outcome.errorCode, c.errorCode);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.url, c.url);
        EXPECT_EQ(connection_.Factory().Created() - createdBefore, c.attempts);
        EXPECT_EQ(Standin().RequestCount(), c.attempts);
        EXPECT_EQ(connection_.Factory().Alive(), 0);
    }
}

TEST_F(WebMethodCallTest, ACallThatKeepsFailingReachesOnErrorOnceAfterThirteenAttempts)
{
    AnswerAlways(R"({"status":500})");
    Outcome outcome;
    CallVoid(outcome);
    TickUntilDone(outcome);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.errorCode, 116);
    EXPECT_EQ(outcome.url, Url());
    EXPECT_EQ(Standin().RequestCount(), 13);
    EXPECT_EQ(connection_.Factory().Alive(), 0);
}

TEST_F(WebMethodCallTest, AnEncryptedCallGoesOutOnceAListenerIsRegistered)
{
    constexpr char refusal[] =
        "Trying to call an encrypted web method function with a symmetric key while no listener is registered!";
    Outcome refused;
    CallVoid(refused, EncryptedCallMode);
    EXPECT_EQ(refused.errors, 1) << "at once, without a tick";
    EXPECT_EQ(refused.errorCode, 0);
    EXPECT_EQ(refused.message, refusal);
    EXPECT_EQ(refused.url, "CallWebMethodAsync");
    {
        const Os::DebugOutputCapture debug;
        CallWebMethodAsync(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                           &RecordSuccess, nullptr, nullptr, EncryptedCallMode);
        EXPECT_EQ(debug.Lines(), std::vector<std::string>{refusal});
    }
    EXPECT_EQ(connection_.Factory().Created(), 0) << "no request is made";

    connection_.RegisterListener();
    QueueAnswers(R"([{"result":null,"encrypt":2}])");
    Outcome outcome;
    CallVoid(outcome, EncryptedCallMode);
    TickUntilDone(outcome);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "malformed"), "");
}

TEST_F(WebMethodCallTest, AnEncryptedCallWithoutASymmetricKeyIsRefusedAndSendsNothing)
{
    constexpr char refusal[] = "Trying to call an encrypted web method function while no symmetric key is set!";
    connection_.RegisterListener("0123");
    for (const bool withOnError : {true, false}) {
        SCOPED_TRACE(withOnError ? "with onError" : "without onError");
        const Os::DebugOutputCapture debug;
        Outcome refused;
        CallWebMethodAsync(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                           &RecordSuccess, withOnError ? &RecordError : nullptr, &refused, EncryptedCallMode);
        EXPECT_EQ(refused.errors, withOnError ? 1 : 0) << "at once, without a tick";
        EXPECT_EQ(refused.message, withOnError ? refusal : "");
        EXPECT_EQ(refused.successes, 0);
        EXPECT_EQ(debug.Lines(), std::vector<std::string>{refusal});
    }
    EXPECT_EQ(connection_.Factory().Created(), 0) << "no request is made";
    EXPECT_EQ(Standin().RequestCount(), 0);
}

// A peer may quote the request in its failure; the signed-in user's token never reaches the
// caller or the log through it, whether the call blocks or not.
TEST_F(WebMethodCallTest, FailuresQuotingTheAuthenticationTokenShowItHidden)
{
    constexpr char token[] = "5-00112233445566778899AABBCCDDEEFF";
    connection_.Params().Add(u"authToken", u"5-00112233445566778899aabbccddeeff");
    const std::string quoting = std::string(R"({"error":{"Name":"Denied","Message":"bad token )") + token + R"("}})";
    const std::string hidden = "bad token ********";

    QueueAnswers("[" + quoting + "]");
    try {
        CallWebMethod(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"");
        ADD_FAILURE() << "no exception";
    } catch (const MethodCallException& error) {
        EXPECT_EQ(Narrow(error.Exception::GetMessage()), hidden);
    }

    QueueAnswers("[" + quoting + "," + quoting + "]");
    Outcome outcome;
    CallVoid(outcome);
    TickUntilDone(outcome);
    EXPECT_EQ(outcome.message, hidden);
    const Os::DebugOutputCapture debug;
    Outcome unseen;
    CallWebMethodAsync(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                       &RecordSuccess, nullptr, &unseen, PlainCallMode);
    RunUntil([&] {
        connection_.Tick();
        return !debug.Lines().empty();
    });
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_EQ(debug.Lines()[0].find("5-0011"), std::string::npos) << debug.Lines()[0];
    EXPECT_NE(debug.Lines()[0].find(hidden), std::string::npos) << debug.Lines()[0];
}

// Every path frees the call's callbacks record once; LeakSanitizer reports any record left behind.
TEST_F(WebMethodCallTest, TasksFreeTheirCallbacksRecordsAlsoWhenTheyNeverComplete)
{
    Outcome outcome;
    {
        TestConnection connection(Wide(Standin().BaseUrl()));
        // Done, but with no result handler to hand the record to.
        QueueAnswers(R"([{"result":1}])");
        CallWebMethodAsync(connection, u"MiscServices", u"GetCurrentTimeUtc", u"", nullptr, &RecordSuccess,
                           &RecordError, &outcome, PlainCallMode);
        RunUntil([&] {
            connection.Tick();
            return connection.Factory().Alive() == 0;
        });
        // In flight when the queue goes: one polled already, one still waiting for its first tick.
        QueueAnswers(R"([{"result":1,"stall":true}])");
        CallWebMethodAsync(connection, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                           &RecordSuccess, &RecordError, &outcome, PlainCallMode);
        connection.Tick();
        CallWebMethodAsync(connection, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                           &RecordSuccess, &RecordError, &outcome, PlainCallMode);
        EXPECT_EQ(connection.Factory().Alive(), 2);
    }
    EXPECT_EQ(outcome.successes + outcome.errors, 0);
}

TEST_F(WebMethodCallTest, TheBlockingCallReturnsACopyOfResultOrThrows)
{
    struct Case {
        const char* answers;
        int attempts;
        bool throws;
        std::optional<std::string> result;
        int32_t errorCode;
        std::string message;
        std::string url;
    };
    const std::string url = Url();
    const Case cases[] = {
        {R"([{"result":"seven"}])", 1, false, R"("seven")", 0, "", ""},
        {R"([{"json":{}}])", 1, false, std::nullopt, 0, "", ""},
        {R"([{"status":500},{"result":2}])", 2, false, "2", 0, "", ""},
        {R"([{"error":{"Name":"NotFound","Message":"x"}}])", 1, true, std::nullopt, 0, "x", "NotFound"},
        {R"([{"text":"garbage"}])", 1, true, std::nullopt, 0, "", ""},
        {R"([{"json":{"type":"Error","errorCode":5,"message":"m"}}])", 1, true, std::nullopt, 5, "m", url},
    };
    // Blocking calls are never encrypted, whatever the connection holds.
    connection_.Params().Add(u"gameId", u"7");
    connection_.RegisterListener();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        Standin().Post("requests/clear", "{}");
        QueueAnswers(c.answers);
        if (c.throws) {
            try {
                CallWebMethod(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"");
                ADD_FAILURE() << "no exception";
            } catch (const MethodCallException& error) {
                EXPECT_EQ(error.GetErrorCode(), c.errorCode);
                EXPECT_EQ(Narrow(error.Exception::GetMessage()), c.message);
                EXPECT_EQ(Narrow(error.GetUrl()), c.url);
            }
        } else {
            const std::unique_ptr<JsonMember> result =
                CallWebMethod(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"");
            ASSERT_EQ(result != nullptr, c.result.has_value());
            if (result != nullptr) {
                EXPECT_EQ(result->GetName(), String(u"Result"));
                EXPECT_EQ(Narrow(result->GetValue().ToJsonText()), *c.result);
            }
        }
        EXPECT_EQ(Standin().RequestCount(), c.attempts);
        EXPECT_EQ(Standin().RequestField(0, "query"), "CompEncInBody=1");
        EXPECT_EQ(connection_.Factory().Alive(), 0);
    }
}

TEST_F(WebMethodCallTest, TheBlockingCallThrowsTheTransportFailureAfterItsRetries)
{
    AnswerAlways(R"({"status":500})");
    try {
        CallWebMethod(connection_, u"MiscServices", u"GetCurrentTimeUtc", u"");
        ADD_FAILURE() << "no exception";
    } catch (const MethodCallException& error) {
        EXPECT_EQ(error.GetErrorCode(), 116);
        EXPECT_EQ(Narrow(error.GetUrl()), Url());
    }
    EXPECT_EQ(Standin().RequestCount(), 13);
}

// A connection that is refused fails at once, so the call lasts as long as the pauses before its
// twelve retries, 2 s each, and hardly longer: each failure is seen as it comes and each retry
// starts when it is due. The time is the test's clock, which only sleeps move; an attempt in flight
// adds its 10 ms polls, as many as the machine takes to report the refusal, so the upper bound
// leaves a second for them and still tells a call that sees each failure a 0.1 s poll late (26.4 s).
TEST_F(WebMethodCallTest, TheBlockingCallToARefusingAddressLastsOnlyThePausesBeforeItsRetries)
{
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    TestConnection connection(Wide(refusing.Url()));
    const double start = clock_.NowSeconds();
    try {
        CallWebMethod(connection, u"MiscServices", u"GetCurrentTimeUtc", u"");
        ADD_FAILURE() << "no exception";
    } catch (const MethodCallException& error) {
        EXPECT_EQ(error.GetErrorCode(), 116);
    }
    const double elapsed = clock_.NowSeconds() - start;
    EXPECT_EQ(connection.Factory().Created(), 13);
    EXPECT_GE(elapsed, 24.0);
    EXPECT_LT(elapsed, 25.0);
}

// The main thread's test time, whose first sleep until a deadline (the pause before the first
// retry) also brings a SIGTERM, as if it came meanwhile.
class SignalInThePauseClock final : public Os::TimeSource {
public:
    double NowSeconds() override { return SharedMainThreadClock().NowSeconds(); }
    void SleepMilliseconds(uint32_t milliseconds) override { SharedMainThreadClock().SleepMilliseconds(milliseconds); }
    void SleepUntilSeconds(double deadline) override
    {
        if (!signalled_.exchange(true)) {
            ::kill(::getpid(), SIGTERM);
            pollfd recorded{Os::EndRequestDescriptor(), POLLIN, 0};
            ::poll(&recorded, 1, static_cast<int>(std::chrono::milliseconds(hangLimit).count()));
        }
        SharedMainThreadClock().SleepUntilSeconds(deadline);
    }

private:
    std::atomic<bool> signalled_{false};
};

// In a child process of its own (the request is the process's for good): 0 when the call to a
// refusing address was given up in its first pause, with no retry and no 2 s waited.
int BlockingCallIsGivenUpInItsPause()
{
    ::alarm(static_cast<unsigned>(hangLimit.count()));
    std::signal(SIGTERM, SIG_DFL);
    if (!Os::InstallEndSignalHandler()) {
        return 1;
    }
    SignalInThePauseClock clock;
    const Os::ScopedTimeSource install(clock);
    const RefusingPort refusing;
    TestConnection connection(Wide(refusing.Url()));
    const double start = clock.NowSeconds();
    try {
        CallWebMethod(connection, u"MiscServices", u"GetCurrentTimeUtc", u"");
        return 2;
    } catch (const MethodCallException& error) {
        if (Narrow(error.Exception::GetMessage()) != "The call was given up: the program is ending.") {
            return 3;
        }
    }
    return connection.Factory().Created() == 1 && connection.Factory().Alive() == 0 &&
                   clock.NowSeconds() - start < AsyncTask::RetryDelaySeconds
               ? 0
               : 4;
}

TEST(BlockingWebMethodCallDeathTest, ASignalThatEndsTheProgramGivesTheCallUpInThePauseBeforeARetry)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(BlockingCallIsGivenUpInItsPause()), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
