/*
 * Passes each call on to the installed time source, turning float seconds into whole milliseconds
 * where the source sleeps by duration; deadlines stay in double seconds.
 */
#include "base/Clock.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace NexluminaBootStrapper {

double GetTimeSeconds()
{
    return Os::CurrentTimeSource().NowSeconds();
}

namespace {

// In float, as the callers' times are given: 0.01f makes 10 ms, not 9.
uint32_t WholeMilliseconds(float seconds)
{
    const double milliseconds = std::floor(seconds * 1000.0f);
    // Casting NaN or a value outside uint32_t is undefined, so NaN becomes 0 and the rest is
    // clamped: -1 second gives 0.
    const double limit = std::numeric_limits<uint32_t>::max();
    return std::isnan(milliseconds) ? 0 : static_cast<uint32_t>(std::clamp(milliseconds, 0.0, limit));
}

} // namespace

void SleepSeconds(float seconds)
{
    Os::CurrentTimeSource().SleepMilliseconds(WholeMilliseconds(seconds));
}

void SleepSecondsUnlessRung(float seconds, const Os::Alarm& alarm, uint32_t seen)
{
    Os::CurrentTimeSource().SleepMillisecondsUnlessRung(WholeMilliseconds(seconds), alarm, seen);
}

void SleepUntilSeconds(double deadline)
{
    Os::CurrentTimeSource().SleepUntilSeconds(deadline);
}

} // namespace NexluminaBootStrapper
