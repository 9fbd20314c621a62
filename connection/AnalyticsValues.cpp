#include "connection/AnalyticsValues.h"

namespace NexluminaBootStrapper {

void AnalyticsValues::SetInt(const String& key, int32_t value)
{
    AnalyticsValue stored;
    stored.SetInt(value);
    values_.Set(key, stored);
}

void AnalyticsValues::SetFloat(const String& key, float value)
{
    AnalyticsValue stored;
    stored.SetFloat(value);
    values_.Set(key, stored);
}

void AnalyticsValues::SetText(const String& key, const char* text)
{
    AnalyticsValue stored;
    stored.SetText(text);
    values_.Set(key, stored);
}

} // namespace NexluminaBootStrapper
