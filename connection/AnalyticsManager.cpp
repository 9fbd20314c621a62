#include "connection/AnalyticsManager.h"

#include <utility>

namespace NexluminaBootStrapper {

AnalyticsManager::AnalyticsManager(std::unique_ptr<AnalyticsSink> sink)
    : thread_(std::make_unique<AnalyticsThread>(*sink)), sink_(std::move(sink))
{
    thread_->Start();
}

bool AnalyticsManager::SendRecord(const String& name, const AnalyticsValues& values)
{
    return thread_ == nullptr || thread_->QueueRecord(name, values);
}

bool AnalyticsManager::SendEventA(const String& name, const AnalyticsEventData& data)
{
    return thread_ == nullptr || thread_->QueueEvent(AnalyticsEvent::KindA, name, data);
}

bool AnalyticsManager::SendEventB(const String& name, const AnalyticsEventData& data)
{
    return thread_ == nullptr || thread_->QueueEvent(AnalyticsEvent::KindB, name, data);
}

bool AnalyticsManager::SendTextEvent(const String& name, const String& text)
{
    return thread_ == nullptr || thread_->QueueTextEvent(name, text);
}

void AnalyticsManager::Shutdown()
{
    if (thread_ != nullptr) {
        thread_->RequestStop();
        thread_->WaitForExit();
        thread_.reset();
    }
    if (sink_ != nullptr) {
        sink_->Shutdown();
        sink_.reset();
    }
}

} // namespace NexluminaBootStrapper
