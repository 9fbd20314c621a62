#pragma once

namespace NexluminaBootStrapper {

// Holds the frame loop to 30 frames a second on the program's clock: a frame that ends early sleeps
// until a thirtieth of a second after the end of the one before, in one sleep until that point in
// time, so the thread neither spins nor wakes before the frame is due.
class FrameRateLimiter {
public:
    static constexpr float frameSeconds = 1.0f / 30.0f;

    // Once per frame; returns when the frame's time is up.
    void LimitFrameRate();

private:
    bool started_ = false;
    double lastFrameTime_ = 0.0;
};

} // namespace NexluminaBootStrapper
