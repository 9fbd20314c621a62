#pragma once

#include "base/Mutex.h"
#include "base/String.h"
#include "base/Thread.h"
#include "connection/AnalyticsEvent.h"
#include "connection/AnalyticsRecord.h"
#include "connection/AnalyticsValues.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace NexluminaBootStrapper {

class AnalyticsSink;

// Hands queued events and records to the sink in batches, every 0.01 s, until asked to stop.
// Callers queue copies from any thread; only this thread calls the sink, never under the lock.
// Events and records are two queues, so their relative order is not kept.
class AnalyticsThread final : public Thread {
public:
    static constexpr float PassPauseSeconds = 0.01f;

    // The sink is not owned and must outlive the run.
    explicit AnalyticsThread(AnalyticsSink& sink) : sink_(sink) {}

    void Run() override;
    bool IsFinished() override { return finished_.load(); }
    // The pass under way finishes; the thread ends before it takes anything more.
    void RequestStop() { stopRequested_.store(true); }

    bool QueueRecord(const String& name, const AnalyticsValues& values);
    bool QueueEvent(int32_t kind, const String& name, const AnalyticsEventData& data);
    // An event of the text kind whose data holds only the text.
    bool QueueTextEvent(const String& name, const String& text);

private:
    void DeliverEvents();
    void DeliverRecords();

    AnalyticsSink& sink_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
    Mutex queueLock_;
    // Guarded by queueLock_.
    std::vector<AnalyticsEvent> events_;
    std::vector<AnalyticsRecord> records_;
};

} // namespace NexluminaBootStrapper
