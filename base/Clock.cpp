#include "base/Clock.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace NexluminaBootStrapper {

double GetTimeSeconds()
{
    return Platform::CurrentTimeSource().NowSeconds();
}

void SleepSeconds(float seconds)
{
    const double milliseconds = std::floor(static_cast<double>(seconds) * 1000.0);
    const double limit = std::numeric_limits<uint32_t>::max();
    Platform::CurrentTimeSource().SleepMilliseconds(
        std::isnan(milliseconds) ? 0 : static_cast<uint32_t>(std::clamp(milliseconds, 0.0, limit)));
}

} // namespace NexluminaBootStrapper
