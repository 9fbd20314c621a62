#pragma once

#include "base/HeapAllocation.h"
#include "base/Relocatable.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// One typed analytics parameter: nothing, an int, a float or an 8-bit text, in a block of its own.
class AnalyticsValue {
public:
    static constexpr int32_t NoType = 0;
    static constexpr int32_t IntType = 1;
    static constexpr int32_t FloatType = 2;
    static constexpr int32_t TextType = 3;

    AnalyticsValue() = default;
    AnalyticsValue(const AnalyticsValue& other);
    AnalyticsValue& operator=(const AnalyticsValue& other);

    void SetInt(int32_t value);
    void SetFloat(float value);
    // A null text counts as the empty text.
    void SetText(const char* text);

    int32_t GetType() const { return type_; }
    // The block's byte count: 4 for an int or a float, the text's with its NUL, -1 for none.
    int32_t GetSize() const { return size_; }
    // Each reads its own type only: 0, 0.0 or null for a value of another type.
    int32_t GetInt() const;
    float GetFloat() const;
    const char* GetText() const;

private:
    void Store(int32_t type, const void* bytes, int32_t size);

    int32_t type_ = NoType;
    HeapAllocation<uint8_t> data_;
    int32_t size_ = -1;
};

template <>
inline constexpr bool IsRelocatable<AnalyticsValue> = true;

} // namespace NexluminaBootStrapper
