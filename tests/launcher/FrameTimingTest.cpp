#include "launcher/FrameRateLimiter.h"
#include "launcher/UiTick.h"

#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace NexluminaBootStrapper {
namespace {

// The manual clock, with a record of how every frame waited.
class SleepRecordingClock final : public Os::TimeSource {
public:
    explicit SleepRecordingClock(double start) : clock_(start) {}

    double NowSeconds() override { return clock_.NowSeconds(); }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        ++relativeSleeps_;
        clock_.SleepMilliseconds(milliseconds);
    }
    void SleepUntilSeconds(double deadline) override
    {
        deadlines_.push_back(deadline);
        clock_.SleepUntilSeconds(deadline);
    }
    void Advance(double seconds) { clock_.Advance(seconds); }
    // What was waited for since the last call.
    std::vector<double> TakeDeadlines() { return std::exchange(deadlines_, {}); }
    int TakeRelativeSleeps() { return std::exchange(relativeSleeps_, 0); }

private:
    Os::ManualClock clock_;
    std::vector<double> deadlines_;
    int relativeSleeps_ = 0;
};

TEST(FrameRateLimiter, HoldsFramesToAThirtiethOfASecondInOneSleepUntilTheFrameIsDue)
{
    SleepRecordingClock clock(100.0);
    const Os::ScopedTimeSource installed(clock);
    FrameRateLimiter limiter;

    struct Frame {
        const char* what;
        double work;
        bool sleeps;
        // The time from the end of the previous frame to the end of this one.
        double length;
    };
    constexpr double frame = 1.0 / 30.0;
    const Frame frames[] = {
        {"first frame: a thirtieth less a tenth of a millisecond remains", 0.0, true, frame - 0.0001},
        {"20 ms of work", 0.020, true, frame},
        {"5.5 ms remain", frame - 0.0055, true, frame},
        {"4 ms remain", frame - 0.004, true, frame},
        {"less than a millisecond remains", frame - 0.0004, true, frame},
        {"a frame longer than a thirtieth is not held", 0.050, false, 0.050},
        {"the clock went back: taken as 10 ms elapsed", -1.0, true, -1.0 + frame - 0.01},
        {"an idle frame", 0.0, true, frame},
    };
    double previousEnd = clock.NowSeconds();
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        clock.Advance(f.work);
        limiter.LimitFrameRate();
        const double end = clock.NowSeconds();
        const std::vector<double> deadlines = clock.TakeDeadlines();
        EXPECT_EQ(deadlines.size(), f.sleeps ? 1u : 0u);
        if (!deadlines.empty()) {
            EXPECT_NEAR(deadlines[0], end, 1e-6) << "the sleep ends where the frame is due";
        }
        EXPECT_EQ(clock.TakeRelativeSleeps(), 0) << "neither short sleeps nor yields";
        EXPECT_NEAR(end - previousEnd, f.length, 1e-6);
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
