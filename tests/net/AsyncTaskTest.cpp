#include "net/JsonPostAsyncTask.h"
#include "net/WebMethodRequest.h"
#include "net/WebResponse.h"
#include "tests/net/StandinFixture.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace NexluminaBootStrapper::Testing {
namespace {

class AsyncTaskTest : public StandinTest {
protected:
    void StartTask()
    {
        task_ = BuildWebMethodRequest(connection_, connection_.GetWebServiceUrl(), u"MiscServices",
                                      u"GetCurrentTimeUtc", u"", nullptr, nullptr, nullptr, PlainCallMode);
        task_->Start(0.0f);
    }

    // Updates the task, advancing the clock by step after each update, until the condition holds;
    // the clock time that took.
    double StepUntil(double step, const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        const double start = clock_.NowSeconds();
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the condition did not come true";
                break;
            }
            if (!done_) {
                done_ = task_->Update(0.033f);
            }
            if (!condition()) {
                connection_.WaitForTheNetwork(PollWaitSeconds);
                clock_.Advance(step);
            }
        }
        return clock_.NowSeconds() - start;
    }

    std::unique_ptr<JsonPostAsyncTask> task_;
    bool done_ = false;
};

TEST_F(AsyncTaskTest, ATransportFailureIsRetriedMoreThanTwoSecondsLater)
{
    QueueAnswers(R"([{"status":500},{"result":1}])");
    StartTask();
    StepUntil(0.0, [this] { return task_->GetResponse() != nullptr; });
    EXPECT_EQ(task_->GetResponse()->GetInt(u"errorCode"), 116);
    EXPECT_FALSE(done_);
    ASSERT_EQ(connection_.Factory().Created(), 1);

    clock_.Advance(2.0);
    EXPECT_FALSE(task_->Update(0.033f));
    EXPECT_EQ(connection_.Factory().Created(), 1) << "no retry at exactly 2 s";
    clock_.Advance(0.001);
    EXPECT_FALSE(task_->Update(0.033f));
    EXPECT_EQ(connection_.Factory().Created(), 2);
    EXPECT_EQ(connection_.Factory().Alive(), 1) << "the failed attempt's client is gone";

    StepUntil(PollStepSeconds, [this] { return done_; });
    EXPECT_FALSE(task_->GetResponse()->IsError());
    EXPECT_EQ(task_->GetResponse()->GetInt(u"Result"), 1);
    EXPECT_EQ(Standin().RequestCount(), 2);
}

TEST_F(AsyncTaskTest, TheFirstAttemptWaits30SecondsForProgressAndEveryRetry60)
{
    QueueAnswers(R"([{"result":1,"stall":true},{"result":1,"stall":true},{"result":2}])");
    StartTask();
    constexpr double step = 0.9;
    EXPECT_NEAR(StepUntil(step, [this] { return task_->GetResponse() != nullptr; }), 34 * step, 1e-6);
    EXPECT_EQ(task_->GetResponse()->GetInt(u"errorCode"), 116);
    EXPECT_NEAR(StepUntil(step, [this] { return connection_.Factory().Created() == 2; }), 3 * step, 1e-6);
    const WebResponse* firstFailure = task_->GetResponse();
    EXPECT_NEAR(StepUntil(step, [&] { return task_->GetResponse() != firstFailure; }), 67 * step, 1e-6);
    EXPECT_EQ(task_->GetResponse()->GetInt(u"errorCode"), 116);
    EXPECT_NEAR(StepUntil(step, [this] { return connection_.Factory().Created() == 3; }), 3 * step, 1e-6);
    StepUntil(PollStepSeconds, [this] { return done_; });
    EXPECT_EQ(task_->GetResponse()->GetInt(u"Result"), 2);
}

TEST_F(AsyncTaskTest, GivesUpAfterTwelveRetries)
{
    AnswerAlways(R"({"raw":"6e6f7065","status":404})");
    StartTask();
    StepUntil(PollStepSeconds, [this] { return done_; });
    EXPECT_EQ(connection_.Factory().Created(), 13);
    EXPECT_EQ(Standin().RequestCount(), 13);
    const WebResponse& reply = *task_->GetResponse();
    EXPECT_TRUE(reply.IsError());
    EXPECT_EQ(reply.GetInt(u"errorCode"), 116);
    EXPECT_EQ(reply.GetString(u"message"),
              String(u"HTTP Error 116\r\n Status Text: 'File Download Failed\r\n ResponseBody: 'nope'"));
    EXPECT_EQ(reply.GetString(u"url"), Wide(Standin().BaseUrl() + "WebObjects.ashx"));
    EXPECT_EQ(reply.GetString(u"type"), String(u"Error"));
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
