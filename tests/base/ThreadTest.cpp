#include "base/CriticalSection.h"
#include "base/CriticalSectionLock.h"
#include "base/Mutex.h"
#include "base/Thread.h"
#include "tests/support/HangLimit.h"
#include "tests/support/ThreadCalls.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Counts its runs; its body waits until the test lets it go.
class CountingThread final : public Thread {
public:
    explicit CountingThread(std::shared_future<void> go) : go_(std::move(go)) {}

    void Run() override
    {
        ++runs;
        go_.wait();
        criticalSection_.Lock();
        finished_ = true;
        criticalSection_.Unlock();
    }

    bool IsFinished() override
    {
        criticalSection_.Lock();
        const bool finished = finished_;
        criticalSection_.Unlock();
        return finished;
    }

    std::atomic<int> runs{0};

private:
    std::shared_future<void> go_;
    bool finished_ = false;
};

// Once started, its body touches only what the test owns, so the object may go while it runs.
class DetachedThread final : public Thread {
public:
    struct Signals {
        std::promise<void> started;
        std::promise<void> go;
        std::promise<void> done;
    };

    explicit DetachedThread(Signals& signals) : signals_(signals) {}

    void Run() override
    {
        Signals& signals = signals_;
        signals.started.set_value();
        signals.go.get_future().wait();
        signals.done.set_value();
    }

    bool IsFinished() override { return false; }

private:
    Signals& signals_;
};

// Another thread that tries to take the lock and holds it for no time once it has it.
template <class Lock>
class Contender {
public:
    explicit Contender(Lock& lock)
        : thread_([this, &lock] {
              id_ = ::gettid();
              lock.Lock();
              lock.Unlock();
              acquired_.set_value();
          })
    {
    }
    ~Contender() { thread_.join(); }
    Contender(const Contender&) = delete;
    Contender& operator=(const Contender&) = delete;

    bool AcquiredWithin(std::chrono::milliseconds patience)
    {
        return done_.wait_for(patience) == std::future_status::ready;
    }
    // Once it has taken the lock, or waits for it in the kernel; false when neither came within
    // the hang limit.
    bool TookOrWaits()
    {
        const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
        while (!AcquiredWithin(std::chrono::milliseconds(0)) && (id_ == 0 || !Testing::WaitsInAFutex(id_))) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

private:
    std::atomic<pid_t> id_{0};
    std::promise<void> acquired_;
    std::future<void> done_ = acquired_.get_future();
    std::thread thread_;
};

} // namespace

TEST(Thread, StartsOnceAndWaitsForTheEnd)
{
    std::promise<void> go;
    CountingThread thread(go.get_future().share());
    thread.Start();
    thread.Start();
    EXPECT_FALSE(thread.IsFinished());
    go.set_value();
    thread.WaitForExit();
    EXPECT_TRUE(thread.IsFinished());
    thread.Start();
    thread.WaitForExit();
    EXPECT_EQ(thread.runs, 1);
}

TEST(Thread, WaitForExitOfAThreadNeverStartedReturns)
{
    std::promise<void> go;
    CountingThread thread(go.get_future().share());
    thread.WaitForExit();
    EXPECT_EQ(thread.runs, 0);
}

TEST(Thread, DeletingTheObjectDoesNotWaitForTheThread)
{
    DetachedThread::Signals signals;
    auto thread = std::make_unique<DetachedThread>(signals);
    thread->Start();
    signals.started.get_future().wait();
    auto deleting = std::async(std::launch::async, [&thread] { thread.reset(); });
    const bool deletedAtOnce = deleting.wait_for(Testing::hangLimit) == std::future_status::ready;
    signals.go.set_value();
    EXPECT_TRUE(deletedAtOnce);
    EXPECT_EQ(signals.done.get_future().wait_for(Testing::hangLimit), std::future_status::ready);
}

TEST(Thread, DeletingAFinishedThreadReleasesIt)
{
    std::promise<void> go;
    go.set_value();
    auto thread = std::make_unique<CountingThread>(go.get_future().share());
    thread->Start();
    while (!thread->IsFinished()) {
        std::this_thread::yield();
    }
    thread.reset();
}

template <class Lock>
class ReentrantLock : public testing::Test {};
using LockTypes = testing::Types<CriticalSection, Mutex>;
TYPED_TEST_SUITE(ReentrantLock, LockTypes);

TYPED_TEST(ReentrantLock, OwnerLocksTwiceAndMustUnlockTwice)
{
    TypeParam lock;
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    Contender<TypeParam> other(lock);
    EXPECT_TRUE(other.TookOrWaits());
    EXPECT_FALSE(other.AcquiredWithin(std::chrono::milliseconds(0)));
    lock.Unlock();
    EXPECT_TRUE(other.AcquiredWithin(Testing::hangLimit));
}

TEST(CriticalSectionLock, HoldsTheMutexForItsScope)
{
    Mutex mutex;
    std::optional<Contender<Mutex>> other;
    {
        const CriticalSectionLock outer(mutex);
        const CriticalSectionLock inner(mutex);
        other.emplace(mutex);
        EXPECT_TRUE(other->TookOrWaits());
        EXPECT_FALSE(other->AcquiredWithin(std::chrono::milliseconds(0)));
    }
    EXPECT_TRUE(other->AcquiredWithin(Testing::hangLimit));
}

// Several threads on one structure guarded by each lock kind, with nested locking on the way.
TEST(LockStress, GuardedStructureStaysConsistent)
{
    constexpr int workers = 4;
    constexpr int rounds = 5000;
    Mutex mutex;
    CriticalSection section;
    std::vector<int> list;
    int total = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < rounds; ++i) {
                {
                    const CriticalSectionLock guard(mutex);
                    const CriticalSectionLock again(mutex);
                    list.push_back(w);
                }
                section.Lock();
                section.Lock();
                ++total;
                section.Unlock();
                section.Unlock();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(list.size(), std::size_t{workers * rounds});
    EXPECT_EQ(total, workers * rounds);
}
