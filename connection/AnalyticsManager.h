#pragma once

#include "base/String.h"
#include "connection/AnalyticsEvent.h"
#include "connection/AnalyticsSink.h"
#include "connection/AnalyticsThread.h"
#include "connection/AnalyticsValues.h"

#include <memory>

namespace NexluminaBootStrapper {

// Hands analytics records and events to a back-end through its own thread. The connection makes
// it without either, and then every send is accepted and dropped.
class AnalyticsManager {
public:
    AnalyticsManager() = default;
    // Starts a thread that feeds the sink.
    explicit AnalyticsManager(std::unique_ptr<AnalyticsSink> sink);
    AnalyticsManager(const AnalyticsManager&) = delete;
    AnalyticsManager& operator=(const AnalyticsManager&) = delete;
    ~AnalyticsManager() { Shutdown(); }

    bool Initialize() { return true; }

    // Each queues a copy and returns true.
    bool SendRecord(const String& name, const AnalyticsValues& values);
    bool SendEventA(const String& name, const AnalyticsEventData& data);
    bool SendEventB(const String& name, const AnalyticsEventData& data);
    bool SendTextEvent(const String& name, const String& text);

    // Stops and waits for the thread, then shuts the sink down; both are gone afterwards.
    void Shutdown();

private:
    std::unique_ptr<AnalyticsThread> thread_;
    std::unique_ptr<AnalyticsSink> sink_;
};

} // namespace NexluminaBootStrapper
