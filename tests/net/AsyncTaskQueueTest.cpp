#include "base/Exception.h"
#include "net/AsyncTask.h"
#include "net/AsyncTaskQueue.h"
#include "tests/net/TestConnection.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace NexluminaBootStrapper::Testing
