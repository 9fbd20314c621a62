#include "launcher/FrameRateLimiter.h"

#include "base/Clock.h"

namespace NexluminaBootStrapper {
namespace {

constexpr float sleepThresholdSeconds = 0.005f;
constexpr float sleepMarginSeconds = 0.003f;

} // namespace

void FrameRateLimiter::LimitFrameRate()
{
    if (!started_) {
        started_ = true;
        lastFrameTime_ = GetTimeSeconds() - 0.0001;
    }
    const double start = GetTimeSeconds();
    auto elapsed = static_cast<float>(start - lastFrameTime_);
    if (elapsed < 0) {
        lastFrameTime_ = start - 0.01;
        elapsed = 0.01f;
    }
    const float remaining = elapsed < frameSeconds ? frameSeconds - elapsed : 0.0f;
    double now = start;
    if (remaining > 0) {
        if (remaining > sleepThresholdSeconds) {
            SleepSeconds(remaining - sleepMarginSeconds);
        }
        // The last few milliseconds in slices: a sleep may oversleep by more than is left.
        for (now = GetTimeSeconds(); now - start < remaining; now = GetTimeSeconds()) {
            SleepSeconds(0);
        }
    }
    lastFrameTime_ = now;
}

} // namespace NexluminaBootStrapper
