#include "connection/AnalyticsThread.h"

#include "base/Clock.h"
#include "base/CriticalSectionLock.h"
#include "connection/AnalyticsSink.h"

#include <utility>

namespace NexluminaBootStrapper {

void AnalyticsThread::Run()
{
    while (!stopRequested_.load()) {
        DeliverEvents();
        DeliverRecords();
        SleepSeconds(PassPauseSeconds);
    }
    finished_.store(true);
}

bool AnalyticsThread::QueueRecord(const String& name, const AnalyticsValues& values)
{
    const CriticalSectionLock held(queueLock_);
    records_.push_back(AnalyticsRecord{name, values});
    return true;
}

bool AnalyticsThread::QueueEvent(int32_t kind, const String& name, const AnalyticsEventData& data)
{
    const CriticalSectionLock held(queueLock_);
    events_.push_back(AnalyticsEvent{kind, name, data});
    return true;
}

bool AnalyticsThread::QueueTextEvent(const String& name, const String& text)
{
    return QueueEvent(AnalyticsEvent::TextKind, name, AnalyticsEventData{AnalyticsValues(), text});
}

void AnalyticsThread::DeliverEvents()
{
    std::vector<AnalyticsEvent> batch;
    {
        const CriticalSectionLock held(queueLock_);
        batch = std::exchange(events_, {});
    }
    for (const AnalyticsEvent& event : batch) {
        switch (event.kind) {
        case AnalyticsEvent::KindA:
            sink_.TakeEventA(event.name, event.data);
            break;
        case AnalyticsEvent::KindB:
            sink_.TakeEventB(event.name, event.data);
            break;
        case AnalyticsEvent::TextKind:
            sink_.TakeTextEvent(event.name, event.data.text);
            break;
        default:
            break;
        }
    }
}

void AnalyticsThread::DeliverRecords()
{
    std::vector<AnalyticsRecord> batch;
    {
        const CriticalSectionLock held(queueLock_);
        batch = std::exchange(records_, {});
    }
    for (const AnalyticsRecord& record : batch) {
        sink_.TakeRecord(record.name, record.values);
    }
}

} // namespace NexluminaBootStrapper
