#pragma once

#include <cstdint>

namespace NexluminaBootStrapper {
namespace Os {
class Alarm;
}

// Seconds since an arbitrary start, from the installed time source.
double GetTimeSeconds();
// Sleeps for the whole milliseconds of the given time; less than a millisecond (or a negative
// time) only gives up the rest of the time slice.
void SleepSeconds(float seconds);
// Sleeps until GetTimeSeconds reads the deadline; returns at once when it has passed.
void SleepUntilSeconds(double deadline);
// SleepSeconds, unless the alarm rings or has rung since its count read seen.
void SleepSecondsUnlessRung(float seconds, const Os::Alarm& alarm, uint32_t seen);

} // namespace NexluminaBootStrapper
