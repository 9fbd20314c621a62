#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// What the forced relaunch keeps on the ImmediateMessages proxy between a notice it accepts and
// the relaunch: the page's two texts and the seconds left to count down; and after the relaunch,
// the seconds in which no notice starts another.
struct ForceRelaunchState {
    // No notice accepted yet. A countdown that has run out stays at exactly 0.
    static constexpr float NoCountdown = -1.0f;

    // Shown while the countdown runs.
    String countdownMessage;
    // Shown when it has run out.
    String finalMessage;
    float relaunchCountdown = NoCountdown;
    // Seconds left in which the program of the last relaunch counts as just started.
    float quietSecondsLeft = 0.0f;
};

} // namespace NexluminaBootStrapper
