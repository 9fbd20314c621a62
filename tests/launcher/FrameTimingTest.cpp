#include "launcher/FrameRateLimiter.h"
#include "launcher/UiTick.h"

#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace NexluminaBootStrapper {
namespace {

// The manual clock, with a record of every sleep of a millisecond or more.
class SleepRecordingClock final : public Os::TimeSource {
public:
    explicit SleepRecordingClock(double start) : clock_(start) {}

    double NowSeconds() override { return clock_.NowSeconds(); }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        if (milliseconds > 0) {
            sleeps_.push_back(milliseconds);
        } else {
            ++yields_;
        }
        clock_.SleepMilliseconds(milliseconds);
    }
    void Advance(double seconds) { clock_.Advance(seconds); }
    // What was slept since the last call.
    std::vector<uint32_t> TakeSleeps() { return std::exchange(sleeps_, {}); }
    int TakeYields() { return std::exchange(yields_, 0); }

private:
    Os::ManualClock clock_;
    std::vector<uint32_t> sleeps_;
    int yields_ = 0;
};

TEST(FrameRateLimiter, HoldsFramesToAThirtiethOfASecondSleepingUntilThreeMillisecondsBeforeTheEnd)
{
    SleepRecordingClock clock(100.0);
    const Os::ScopedTimeSource installed(clock);
    FrameRateLimiter limiter;

    struct Frame {
        const char* what;
        double work;
        std::vector<uint32_t> sleeps;
        bool yields;
        // The time from the end of the previous frame to the end of this one.
        double length;
    };
    constexpr double frame = 1.0 / 30.0;
    const Frame frames[] = {
        {"first frame: a thirtieth less a tenth of a millisecond remains", 0.0, {30}, true, frame - 0.0001},
        {"20 ms of work leave 13.3 ms: sleep 10 ms", 0.020, {10}, true, frame},
        {"5.5 ms remain: sleep 2 ms", frame - 0.0055, {2}, true, frame},
        {"4 ms remain, no more than 5: only slices", frame - 0.004, {}, true, frame},
        {"a frame longer than a thirtieth is not held", 0.050, {}, false, 0.050},
        {"the clock went back: taken as 10 ms elapsed", -1.0, {20}, true, -1.0 + frame - 0.01},
        {"an idle frame", 0.0, {30}, true, frame},
    };
    double previousEnd = clock.NowSeconds();
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        clock.Advance(f.work);
        limiter.LimitFrameRate();
        EXPECT_EQ(clock.TakeSleeps(), f.sleeps);
        EXPECT_EQ(clock.TakeYields() > 0, f.yields);
        const double end = clock.NowSeconds();
        // A slice lets a tenth of a millisecond pass: the frame ends within one of its length.
        EXPECT_GE(end - previousEnd, f.length - 1e-6);
        EXPECT_LE(end - previousEnd, f.length + Os::ManualClock::yieldSeconds + 1e-6);
        previousEnd = end;
    }
}

TEST(UiTick, AFrameIsATickOnceMoreThanAWholeSecondGatheredAndTheWholeSecondsAreTakenOff)
{
    struct Frame {
        float dt;
        bool tick;
        float left;
    };
    // Times that floats hold exactly.
    const Frame frames[] = {
        {0.5f, false, 0.5f}, {0.5f, false, 1.0f},  {0.25f, true, 0.25f}, {2.5f, true, 0.75f},
        {0.25f, false, 1.0f}, {0.0f, false, 1.0f}, {1.25f, true, 0.25f},  {0.0f, false, 0.25f},
    };
    UiTick tick;
    EXPECT_FALSE(tick.IsTick());
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        tick.Advance(frames[i].dt);
        EXPECT_EQ(tick.IsTick(), frames[i].tick);
        EXPECT_EQ(tick.Accumulated(), frames[i].left);
    }
}

} // namespace
} // namespace NexluminaBootStrapper
