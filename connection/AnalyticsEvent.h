#pragma once

#include "base/String.h"
#include "connection/AnalyticsValues.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// What an event carries: its parameters and one text.
struct AnalyticsEventData {
    AnalyticsValues values;
    String text;
};

// A queued event. Kind 0 and 1 go to the sink's two event operations, kind 2 to its text events.
struct AnalyticsEvent {
    static constexpr int32_t KindA = 0;
    static constexpr int32_t KindB = 1;
    static constexpr int32_t TextKind = 2;

    int32_t kind = KindA;
    String name;
    AnalyticsEventData data;
};

} // namespace NexluminaBootStrapper
