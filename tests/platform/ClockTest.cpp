#include "platform/Clock.h"
#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace NexluminaBootStrapper::Os;

TEST(ManualClock, MovesOnlyWhenAdvancedOrSlept)
{
    ManualClock clock(100.0);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 100.0);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 100.0);
    clock.Advance(60.0);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 160.0);
    clock.SleepMilliseconds(2500);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 162.5);
    clock.SleepMilliseconds(0);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 162.5 + ManualClock::yieldSeconds);
}

TEST(ManualClock, ConcurrentSleepersEachSeeTheirTimePass)
{
    ManualClock clock;
    constexpr int sleepers = 4;
    constexpr int rounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> sawTimePass(sleepers, 1);
    for (int i = 0; i < sleepers; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < rounds; ++round) {
                const double before = clock.NowSeconds();
                clock.SleepMilliseconds(15000);
                if (clock.NowSeconds() - before < 15.0) {
                    sawTimePass[i] = 0;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < sleepers; ++i) {
        EXPECT_TRUE(sawTimePass[i]) << "sleeper " << i;
    }
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 15.0 * sleepers * rounds);
}

TEST(TimeSource, ScopedSourceIsInstalledAndPutBack)
{
    TimeSource& system = CurrentTimeSource();
    ManualClock outer(5.0);
    {
        const ScopedTimeSource installOuter(outer);
        EXPECT_EQ(&CurrentTimeSource(), &outer);
        ManualClock inner;
        {
            const ScopedTimeSource installInner(inner);
            EXPECT_EQ(&CurrentTimeSource(), &inner);
        }
        EXPECT_EQ(&CurrentTimeSource(), &outer);
    }
    EXPECT_EQ(&CurrentTimeSource(), &system);
}

TEST(TimeSource, SystemClockSleepsAndNeverGoesBack)
{
    TimeSource& clock = CurrentTimeSource();
    const double start = clock.NowSeconds();
    clock.SleepMilliseconds(0);
    clock.SleepMilliseconds(2);
    const double end = clock.NowSeconds();
    EXPECT_GE(end - start, 0.002);
    EXPECT_LT(end - start, 1.0);
}
