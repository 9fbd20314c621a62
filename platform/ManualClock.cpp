#include "platform/ManualClock.h"

#include <algorithm>
#include <thread>

namespace NexluminaBootStrapper::Os {

double ManualClock::NowSeconds()
{
    const std::lock_guard guard(lock_);
    return now_;
}

void ManualClock::SleepMilliseconds(uint32_t milliseconds)
{
    Advance(milliseconds == 0 ? yieldSeconds : milliseconds / 1000.0);
    // Polling loops sleep between looks at other threads' work: let that work run.
    std::this_thread::yield();
}

void ManualClock::SleepUntilSeconds(double deadline)
{
    {
        const std::lock_guard guard(lock_);
        now_ = std::max(now_, deadline);
    }
    std::this_thread::yield();
}

void ManualClock::Advance(double seconds)
{
    const std::lock_guard guard(lock_);
    now_ += seconds;
}

} // namespace NexluminaBootStrapper::Os
