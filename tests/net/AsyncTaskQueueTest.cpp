#include "base/Exception.h"
#include "net/AsyncTask.h"
#include "net/AsyncTaskQueue.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodRequest.h"
#include "tests/net/ClientDriving.h"
#include "tests/net/HeldClock.h"
#include "tests/net/SilentServer.h"
#include "tests/net/StandinFixture.h"
#include "tests/net/TestConnection.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

using Journal = std::vector<std::string>;

// A task that is done after a given number of updates and writes what happens to it.
class JournalTask : public AsyncTask {
public:
    JournalTask(WebMethodConnection& owner, Journal& journal, std::string name, int updatesUntilDone)
        : AsyncTask(owner), journal_(journal), name_(std::move(name)), updatesLeft_(updatesUntilDone)
    {
    }
    ~JournalTask() override { journal_.push_back("delete " + name_); }

    bool Update(float) override
    {
        journal_.push_back("update " + name_);
        return --updatesLeft_ <= 0;
    }
    void Complete() override
    {
        journal_.push_back("complete " + name_);
        if (onComplete) {
            onComplete();
        }
    }

    std::function<void()> onComplete;

private:
    Journal& journal_;
    std::string name_;
    int updatesLeft_;
};

class AsyncTaskQueueTest : public ::testing::Test {
protected:
    JournalTask& Queue(const std::string& name, int updatesUntilDone)
    {
        auto task = std::make_unique<JournalTask>(connection_, journal_, name, updatesUntilDone);
        JournalTask& added = *task;
        queue_.QueueTask(std::move(task));
        return added;
    }
    Journal Take() { return std::exchange(journal_, {}); }

    TestConnection connection_{u"http://127.0.0.1:9/"};
    Journal journal_;
    AsyncTaskQueue queue_;
};

TEST_F(AsyncTaskQueueTest, UpdatesEachTaskOncePerTickAndCompletesAndDeletesTheFinishedOnes)
{
    Queue("a", 1);
    Queue("b", 2);
    EXPECT_EQ(Take(), Journal{}) << "queued tasks wait for the tick";
    queue_.Tick(0.033f);
    EXPECT_EQ(Take(), (Journal{"update a", "complete a", "delete a", "update b"}));
    queue_.Tick(0.033f);
    EXPECT_EQ(Take(), (Journal{"update b", "complete b", "delete b"}));
    queue_.Tick(0.033f);
    EXPECT_EQ(Take(), Journal{});
}

TEST_F(AsyncTaskQueueTest, ATaskQueuedByACompletionWaitsForTheNextTick)
{
    JournalTask& first = Queue("a", 1);
    first.onComplete = [this] { Queue("b", 1); };
    Queue("c", 2);
    queue_.Tick(0.033f);
    EXPECT_EQ(Take(), (Journal{"update a", "complete a", "delete a", "update c"}));
    queue_.Tick(0.033f);
    EXPECT_EQ(Take(), (Journal{"update c", "complete c", "delete c", "update b", "complete b", "delete b"}));
}

TEST_F(AsyncTaskQueueTest, ACompletionThatThrowsLeavesTheTickAndItsTaskIsNotCompletedAgain)
{
    JournalTask& failing = Queue("a", 1);
    failing.onComplete = [] { throw MethodCallException(String(u"from a callback")); };
    Queue("b", 1);
    EXPECT_THROW(queue_.Tick(0.033f), MethodCallException);
    EXPECT_EQ(Take(), (Journal{"update a", "complete a", "delete a"}));
    queue_.Tick(0.033f);
    EXPECT_EQ(Take(), (Journal{"update b", "complete b", "delete b"}));
}

TEST_F(AsyncTaskQueueTest, TasksLeftInTheQueueAreDeletedWithIt)
{
    {
        AsyncTaskQueue queue;
        queue.QueueTask(std::make_unique<JournalTask>(connection_, journal_, "pending", 1));
    }
    EXPECT_EQ(Take(), Journal{"delete pending"});
}

// How often the calling thread has gone to sleep of its own accord so far: a wait on a socket
// counts, a busy machine does not.
long CallingThreadSleeps()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

void CountOutcome(void* outcomes)
{
    ++*static_cast<int*>(outcomes);
}

void CountFailure(MethodCallException*, void* outcomes)
{
    ++*static_cast<int*>(outcomes);
}

// Ten calls to a service that takes the connections and never answers: every tick polls all ten
// and never waits for them, which would show as the thread's voluntary sleeps (ten a tick for a
// wait per transfer), and the ticks cost little CPU.
TEST(AsyncTaskQueueFrames, TenCallsToAServiceThatNeverAnswersLeaveTheTicksAwake)
{
    const Os::ScopedTimeSource timeSource(SharedHeldClock());
    SilentServer server(16);
    ASSERT_NE(server.Port(), 0);
    TestConnection connection(Wide(server.Url()));
    int outcomes = 0;
    for (int call = 0; call < 10; ++call) {
        CallWebMethodAsync(connection, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                           &CountOutcome, &CountFailure, &outcomes, PlainCallMode);
    }
    ASSERT_TRUE(Eventually([&] {
        connection.Tick();
        return server.Connections() == 10;
    }));

    const long sleepsBefore = CallingThreadSleeps();
    const double cpuBefore = CallingThreadCpuSeconds();
    for (int frame = 0; frame < 60; ++frame) {
        connection.Tick();
    }
    EXPECT_LT(CallingThreadSleeps() - sleepsBefore, 10) << "voluntary sleeps in 60 ticks";
    EXPECT_LT(CallingThreadCpuSeconds() - cpuBefore, 1.0) << "CPU seconds of 60 ticks";
    EXPECT_EQ(outcomes, 0);
    EXPECT_EQ(connection.Factory().Alive(), 10) << "every call still in flight";
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
