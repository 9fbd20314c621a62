#pragma once

namespace NexluminaBootStrapper {

// About once a second one frame is a UI tick, on which the page is sent its values again.
class UiTick {
public:
    // Adds the frame's time; once more than a whole second has gathered, this frame is a tick and
    // the whole seconds are taken off.
    void Advance(float dt);
    bool IsTick() const { return tick_; }
    float Accumulated() const { return accumulator_; }

private:
    float accumulator_ = 0.0f;
    bool tick_ = false;
};

} // namespace NexluminaBootStrapper
