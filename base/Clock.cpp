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

void SleepSeconds(float seconds)
{
    // In float, as the callers' times are given: 0.01f makes 10 ms, not 9.
    const double milliseconds = std::floor(seconds * 1000.0f);
    const double limit = std::numeric_limits<uint32_t>::max();
    Os::CurrentTimeSource().SleepMilliseconds(
        std::isnan(milliseconds) ? 0 : static_cast<uint32_t>(std::clamp(milliseconds, 0.0, limit)));
}

void SleepUntilSeconds(double deadline)
{
    Os::CurrentTimeSource().SleepUntilSeconds(deadline);
}

} // namespace NexluminaBootStrapper
