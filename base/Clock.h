#pragma once

namespace NexluminaBootStrapper {

// Seconds since an arbitrary start, from the installed time source.
double GetTimeSeconds();
// Sleeps for the whole milliseconds of the given time; less than a millisecond (or a negative
// time) only gives up the rest of the time slice.
void SleepSeconds(float seconds);
// Sleeps until GetTimeSeconds reads the deadline; returns at once when it has passed.
void SleepUntilSeconds(double deadline);

} // namespace NexluminaBootStrapper
