#pragma once

#include "platform/ReplaceableService.h"

#include <atomic>
#include <cstdint>

namespace NexluminaBootStrapper::Os {

// A count of rings that sleepers may watch: a ring, from any thread, ends the sleeps that watch it
// (SleepMillisecondsUnlessRung), so that a thread that polls its work between sleeps looks again
// as soon as there is something to see.
class Alarm {
public:
    uint32_t Rings() const { return rings_.load(std::memory_order_acquire); }
    void Ring();
    // On the system's clock: returns once the count no longer reads seen, or after the seconds.
    void WaitUnlessRung(uint32_t seen, double seconds) const;

private:
    std::atomic<uint32_t> rings_{0};
};

// The one source of time of the whole program: every clock reading and every sleep goes through
// the installed source, so tests can replace it and run timers of many seconds in no time.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Seconds since an arbitrary start; never goes back.
    virtual double NowSeconds() = 0;
    // 0 gives up the rest of the time slice.
    virtual void SleepMilliseconds(uint32_t milliseconds) = 0;
    // Sleeps until the clock reads the deadline: a late start does not make a late end. A deadline
    // that has passed returns at once. Sources that cannot wait for a point in time sleep the
    // whole milliseconds that remain, rounded up.
    virtual void SleepUntilSeconds(double deadline);
    // Sleeps as SleepMilliseconds does, unless the alarm has rung since it read seen: a ring before
    // means no sleep, and one meanwhile ends the sleep on a source that can be woken. Sources that
    // cannot sleep their whole time.
    virtual void SleepMillisecondsUnlessRung(uint32_t milliseconds, const Alarm& alarm, uint32_t seen);
};

TimeSource& CurrentTimeSource();
TimeSource* ExchangeTimeSource(TimeSource* source);

using ScopedTimeSource = ScopedOverride<TimeSource, ExchangeTimeSource>;

} // namespace NexluminaBootStrapper::Os
