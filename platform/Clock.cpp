#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include <time.h>

namespace NexluminaBootStrapper::Os {
namespace {

// Readings and deadlines are both on the monotonic clock, so a deadline read from it is a point
// the kernel can wake the thread at.
class SteadyClock final : public TimeSource {
public:
    double NowSeconds() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    void SleepMilliseconds(uint32_t milliseconds) override
    {
        if (milliseconds == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }

    void SleepUntilSeconds(double deadline) override
    {
        if (!(deadline > 0)) {
            return;
        }
        // Beyond any time a process lives: still a number a timespec holds.
        constexpr double farthest = 1e12;
        double whole = 0;
        const double fraction = std::modf(std::min(deadline, farthest), &whole);
        timespec until{static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)};
        if (until.tv_nsec >= 1'000'000'000L) {
            until.tv_nsec = 999'999'999L;
        }
        // A signal ends the sleep early; the deadline stays the same.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
};

constinit NeverDestroyed<SteadyClock> steadyClock;
constinit InstalledService<TimeSource> installedClock{steadyClock.value};

} // namespace

void TimeSource::SleepUntilSeconds(double deadline)
{
    const double remaining = std::ceil((deadline - NowSeconds()) * 1000.0);
    if (remaining >= 1.0) {
        constexpr double longest = std::numeric_limits<uint32_t>::max();
        SleepMilliseconds(static_cast<uint32_t>(std::min(remaining, longest)));
    }
}

TimeSource& CurrentTimeSource()
{
    return installedClock.Get();
}

TimeSource* ExchangeTimeSource(TimeSource* source)
{
    return installedClock.Exchange(source);
}

} // namespace NexluminaBootStrapper::Os
