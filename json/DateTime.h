#pragma once

#include "base/String.h"

#include <cstdint>
#include <string_view>

namespace NexluminaBootStrapper {

// Whole seconds since 1970-01-01 00:00:00 UTC. The web service writes it as "/Date(" number ")/",
// the events server as an 8-byte double of seconds.
class DateTime {
public:
    DateTime() = default;
    explicit DateTime(int64_t seconds) : seconds_(seconds) {}
    // The number of a "/Date(" string: up to 12 characters read whole, longer ones by their first
    // 10, which turns milliseconds into seconds.
    explicit DateTime(const String& text);
    explicit DateTime(std::u16string_view text);
    DateTime(const DateTime&) = default;
    DateTime& operator=(const DateTime&) = default;
    virtual ~DateTime() = default;

    // The 8-byte double, truncated toward zero; one that is no number reads as 0 seconds, one
    // beyond the 64-bit range as the nearest end of it.
    virtual bool Deserialize(const uint8_t* buffer, uint32_t size, uint32_t& offset);

    int64_t GetSeconds() const { return seconds_; }
    // All 64 bits in decimal, without sign.
    String ToDigits() const;
    // The JSON string literal "\/Date(digits)\/".
    String ToJsonText() const;
    // "%a, %d.%m.%Y %H:%M:%S" in UTC; empty when the calendar cannot represent the seconds.
    String ToString() const;

    static uint32_t CountDecimalDigits(uint64_t number);

private:
    int64_t seconds_ = 0;
};

} // namespace NexluminaBootStrapper
