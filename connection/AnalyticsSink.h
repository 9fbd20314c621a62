#pragma once

#include "base/String.h"
#include "connection/AnalyticsEvent.h"
#include "connection/AnalyticsValues.h"

namespace NexluminaBootStrapper {

// An analytics back-end. Only the analytics thread calls it, never under the queues' lock.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;

    virtual void TakeRecord(const String& name, const AnalyticsValues& values) = 0;
    virtual void TakeEventA(const String& name, const AnalyticsEventData& data) = 0;
    virtual void TakeEventB(const String& name, const AnalyticsEventData& data) = 0;
    virtual void TakeTextEvent(const String& name, const String& text) = 0;
    // Called once the thread has ended, before the sink is deleted.
    virtual void Shutdown() = 0;
};

} // namespace NexluminaBootStrapper
