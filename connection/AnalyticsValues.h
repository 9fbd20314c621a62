#pragma once

#include "base/HashedMap.h"
#include "base/String.h"
#include "connection/AnalyticsValue.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The named parameters of an analytics record or event; a key holds one value, the last set.
class AnalyticsValues {
public:
    void SetInt(const String& key, int32_t value);
    void SetFloat(const String& key, float value);
    void SetText(const String& key, const char* text);

    // Null when the key holds nothing.
    const AnalyticsValue* Find(const String& key) const { return values_.Find(key); }
    int32_t Count() const { return values_.Count(); }

private:
    HashedMap<AnalyticsValue> values_;
};

} // namespace NexluminaBootStrapper
