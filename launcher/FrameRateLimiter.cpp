#include "launcher/FrameRateLimiter.h"

#include "base/Clock.h"

namespace NexluminaBootStrapper {

void FrameRateLimiter::LimitFrameRate()
{
    if (!started_) {
        started_ = true;
        lastFrameTime_ = GetTimeSeconds() - 0.0001;
    }
    double now = GetTimeSeconds();
    auto elapsed = static_cast<float>(now - lastFrameTime_);
    // A clock that went back counts as 10 ms since the last frame.
    if (elapsed < 0) {
        lastFrameTime_ = now - 0.01;
        elapsed = 0.01f;
    }
    if (elapsed < frameSeconds) {
        SleepUntilSeconds(now + (frameSeconds - elapsed));
        now = GetTimeSeconds();
    }
    lastFrameTime_ = now;
}

} // namespace NexluminaBootStrapper
