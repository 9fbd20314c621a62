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
};

TimeSource& CurrentTimeSource();
TimeSource* ExchangeTimeSource(TimeSource* source);

using ScopedTimeSource = ScopedOverride<TimeSource, ExchangeTimeSource>;

} // namespace NexluminaBootStrapper::Os
