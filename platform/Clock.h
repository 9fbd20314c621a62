#pragma once

#include "platform/ReplaceableService.h"

#include <cstdint>

namespace NexluminaBootStrapper::Os {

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
};

TimeSource& CurrentTimeSource();
TimeSource* ExchangeTimeSource(TimeSource* source);

using ScopedTimeSource = ScopedOverride<TimeSource, ExchangeTimeSource>;

} // namespace NexluminaBootStrapper::Os
