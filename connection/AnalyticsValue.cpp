#include "connection/AnalyticsValue.h"

#include <cstring>

namespace NexluminaBootStrapper {

AnalyticsValue::AnalyticsValue(const AnalyticsValue& other)
{
    Store(other.type_, other.data_.Get(), other.size_);
}

AnalyticsValue& AnalyticsValue::operator=(const AnalyticsValue& other)
{
    if (this != &other) {
        Store(other.type_, other.data_.Get(), other.size_);
    }
    return *this;
}

void AnalyticsValue::SetInt(int32_t value)
{
    Store(IntType, &value, sizeof value);
}

void AnalyticsValue::SetFloat(float value)
{
    Store(FloatType, &value, sizeof value);
}

void AnalyticsValue::SetText(const char* text)
{
    const char* stored = text == nullptr ? "" : text;
    Store(TextType, stored, static_cast<int32_t>(std::strlen(stored) + 1));
}

int32_t AnalyticsValue::GetInt() const
{
    int32_t value = 0;
    if (type_ == IntType) {
        std::memcpy(&value, data_.Get(), sizeof value);
    }
    return value;
}

float AnalyticsValue::GetFloat() const
{
    float value = 0.0f;
    if (type_ == FloatType) {
        std::memcpy(&value, data_.Get(), sizeof value);
    }
    return value;
}

const char* AnalyticsValue::GetText() const
{
    return type_ == TextType ? reinterpret_cast<const char*>(data_.Get()) : nullptr;
}

void AnalyticsValue::Store(int32_t type, const void* bytes, int32_t size)
{
    data_.Resize(0);
    type_ = type;
    size_ = size;
    if (size > 0) {
        data_.Resize(static_cast<uint32_t>(size));
        std::memcpy(data_.Get(), bytes, static_cast<std::size_t>(size));
    }
}

} // namespace NexluminaBootStrapper
