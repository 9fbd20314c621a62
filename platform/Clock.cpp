#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Os {

namespace {

// The seconds of the system's monotonic clock.
double SteadySeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

void Alarm::Ring()
{
    rings_.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, &rings_, FUTEX_WAKE_PRIVATE, std::numeric_limits<int>::max(), nullptr, nullptr, 0);
}

void Alarm::WaitUnlessRung(uint32_t seen, double seconds) const
{
    const double deadline = SteadySeconds() + seconds;
    // The kernel sleeps only while the count still reads seen, so no ring is missed between the
    // look and the sleep; a signal or a spurious wake looks again.
    for (double left = seconds; Rings() == seen && left > 0; left = deadline - SteadySeconds()) {
        double whole = 0;
        const double fraction = std::modf(left, &whole);
        const timespec wait{static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)};
        ::syscall(SYS_futex, &rings_, FUTEX_WAIT_PRIVATE, seen, &wait, nullptr, 0);
    }
}

namespace {

// Readings and deadlines are both on the monotonic clock, so a deadline read from it is a point
// the kernel can wake the thread at.
class SteadyClock final : public TimeSource {
public:
    double NowSeconds() override { return SteadySeconds(); }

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

    void SleepMillisecondsUnlessRung(uint32_t milliseconds, const Alarm& alarm, uint32_t seen) override
    {
        if (milliseconds == 0) {
            TimeSource::SleepMillisecondsUnlessRung(milliseconds, alarm, seen);
        } else {
            alarm.WaitUnlessRung(seen, milliseconds / 1000.0);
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

void TimeSource::SleepMillisecondsUnlessRung(uint32_t milliseconds, const Alarm& alarm, uint32_t seen)
{
    if (alarm.Rings() == seen) {
        SleepMilliseconds(milliseconds);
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
