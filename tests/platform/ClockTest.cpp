#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
    clock.SleepUntilSeconds(170.25);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 170.25);
    clock.SleepUntilSeconds(100.0);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 170.25) << "a passed deadline leaves the time alone";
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

// A source that sleeps only for lengths waits for a deadline in the whole milliseconds left.
TEST(TimeSource, ASourceWithoutDeadlinesSleepsTheMillisecondsLeftRoundedUp)
{
    class LengthsOnly final : public TimeSource {
    public:
        double NowSeconds() override { return 42.5; }
        void SleepMilliseconds(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
        std::vector<uint32_t> sleeps;
    } source;
    for (const double deadline : {42.5 + 0.0101, 42.5 + 2.0, 42.5, 40.0, 42.5 + 0.0000001, 1e300}) {
        source.SleepUntilSeconds(deadline);
    }
    EXPECT_EQ(source.sleeps, (std::vector<uint32_t>{11, 2000, 1, UINT32_MAX}));
}

TEST(TimeSource, SystemClockSleepsUntilADeadlineNeverWakingBeforeIt)
{
    TimeSource& clock = CurrentTimeSource();
    for (const double ahead : {0.02, 0.0015, 0.0, -5.0}) {
        SCOPED_TRACE(ahead);
        const double start = clock.NowSeconds();
        const double deadline = start + ahead;
        clock.SleepUntilSeconds(deadline);
        const double woke = clock.NowSeconds();
        EXPECT_GE(woke, deadline);
        // Only ends a hang: a loaded machine wakes a sleeper late, never a second late.
        EXPECT_LT(woke - std::max(start, deadline), 1.0);
    }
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

// A ring ends the system clock's sleep, whether it comes before the sleep or during it; the sleep
// is asked for far longer than any test waits.
TEST(TimeSource, SystemClockSleepEndsWhenTheAlarmRings)
{
    TimeSource& clock = CurrentTimeSource();
    constexpr auto longest = static_cast<uint32_t>(NexluminaBootStrapper::Testing::hangLimit.count() * 1000);
    Alarm alarm;
    const uint32_t seen = alarm.Rings();
    std::thread ringer([&] { alarm.Ring(); });
    clock.SleepMillisecondsUnlessRung(longest, alarm, seen);
    ringer.join();
    EXPECT_EQ(alarm.Rings(), seen + 1);

    const double start = clock.NowSeconds();
    clock.SleepMillisecondsUnlessRung(2, alarm, alarm.Rings());
    EXPECT_GE(clock.NowSeconds() - start, 0.002) << "without a ring the sleep lasts its time";
}

// A source that cannot be woken sleeps its whole time, unless the alarm rang before.
TEST(TimeSource, ASourceThatCannotBeWokenSleepsUnlessTheAlarmRangBefore)
{
    ManualClock clock(10.0);
    Alarm alarm;
    const uint32_t seen = alarm.Rings();
    clock.SleepMillisecondsUnlessRung(2500, alarm, seen);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 12.5);
    alarm.Ring();
    clock.SleepMillisecondsUnlessRung(2500, alarm, seen);
    EXPECT_DOUBLE_EQ(clock.NowSeconds(), 12.5);
}
