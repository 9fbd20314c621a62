#include "json/DateTime.h"

#include "json/BinaryReaders.h"
#include "json/UnsignedTextReader.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace NexluminaBootStrapper {
namespace {

constexpr uint32_t wholeTextLimit = 12;
constexpr uint32_t secondsDigits = 10;

int64_t TruncateToSeconds(double seconds)
{
    // 2^63 is exactly representable; every double below it in magnitude converts safely, and
    // those beyond it saturate.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(seconds)) {
        return 0;
    }
    if (seconds >= limit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (seconds < -limit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(seconds);
}

} // namespace

DateTime::DateTime(const String& text) : DateTime(text.View()) {}

DateTime::DateTime(std::u16string_view units)
{
    const auto read = units.size() <= wholeTextLimit ? units : units.substr(0, secondsDigits);
    seconds_ = ReadUnsigned32(read, 0);
}

bool DateTime::Deserialize(const uint8_t* buffer, uint32_t size, uint32_t& offset)
{
    double seconds = 0;
    if (!BinaryReadDouble(seconds, buffer, size, offset)) {
        return false;
    }
    seconds_ = TruncateToSeconds(seconds);
    return true;
}

uint32_t DateTime::CountDecimalDigits(uint64_t number)
{
    uint32_t digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

String DateTime::ToDigits() const
{
    auto number = static_cast<uint64_t>(seconds_);
    char16_t digits[21] = {};
    for (uint32_t i = CountDecimalDigits(number); i > 0; --i) {
        digits[i - 1] = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    }
    return String(digits);
}

String DateTime::ToJsonText() const
{
    return String(u"\"\\/Date(") + ToDigits() + u")\\/\"";
}

String DateTime::ToString() const
{
    const auto seconds = static_cast<std::time_t>(seconds_);
    std::tm calendar{};
    char text[32];
    if (gmtime_r(&seconds, &calendar) == nullptr ||
        std::strftime(text, sizeof text, "%a, %d.%m.%Y %H:%M:%S", &calendar) == 0) {
        return String();
    }
    return String(text);
}

} // namespace NexluminaBootStrapper
