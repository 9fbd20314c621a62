#include "base/Clock.h"

#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace NexluminaBootStrapper;

namespace {

class RecordingTimeSource final : public Os::TimeSource {
public:
    double NowSeconds() override { return 42.5; }
    void SleepMilliseconds(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }

    std::vector<uint32_t> sleeps;
};

} // namespace

TEST(Clock, ReadsAndSleepsThroughTheInstalledSource)
{
    RecordingTimeSource source;
    const Os::ScopedTimeSource install(source);
    EXPECT_DOUBLE_EQ(GetTimeSeconds(), 42.5);
    for (const float seconds : {0.1f, 0.0001f, 0.0f, 0.01f, 2.0f, 15.0f, 0.0159f, -1.0f}) {
        SleepSeconds(seconds);
    }
    EXPECT_EQ(source.sleeps, (std::vector<uint32_t>{100, 0, 0, 10, 2000, 15000, 15, 0}));
}

TEST(Clock, ManualClockRunsLongTimersAtOnce)
{
    Os::ManualClock clock(1000.0);
    const Os::ScopedTimeSource install(clock);
    const double start = GetTimeSeconds();
    while (GetTimeSeconds() - start < 60.0) {
        SleepSeconds(0.01f);
    }
    EXPECT_NEAR(GetTimeSeconds() - start, 60.0, 0.011);
}
