#pragma once

#include "base/String.h"
#include "connection/AnalyticsValues.h"

namespace NexluminaBootStrapper {

// A queued analytics record.
struct AnalyticsRecord {
    String name;
    AnalyticsValues values;
};

} // namespace NexluminaBootStrapper
