#pragma once

namespace NexluminaBootStrapper {

// Holds the frame loop to 30 frames a second on the program's clock: it sleeps until 3 ms before
// the frame's end when more than 5 ms remain, and gives up its time slice for the rest.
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
