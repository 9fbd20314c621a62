#include "json/UnsignedTextReader.h"

#include <limits>

namespace NexluminaBootStrapper {
namespace {

bool IsCSpace(char16_t unit)
{
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

// The digit's value, or 36 for a unit that is no digit in any base.
uint32_t DigitValue(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9') {
        return unit - u'0';
    }
    if (unit >= u'a' && unit <= u'z') {
        return unit - u'a' + 10;
    }
    if (unit >= u'A' && unit <= u'Z') {
        return unit - u'A' + 10;
    }
    return 36;
}

} // namespace

uint32_t ReadUnsigned32(std::u16string_view text, int base)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const bool zeroFirst = i < text.size() && text[i] == u'0';
    const bool hexPrefix = zeroFirst && i + 2 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
                           DigitValue(text[i + 2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        base = 16;
        i += 2;
    } else if (base == 0) {
        base = zeroFirst ? 8 : 10;
    }
    constexpr uint64_t largest = std::numeric_limits<uint32_t>::max();
    uint64_t value = 0;
    for (; i < text.size() && DigitValue(text[i]) < static_cast<uint32_t>(base); ++i) {
        value = value * static_cast<uint32_t>(base) + DigitValue(text[i]);
        if (value > largest) {
            return static_cast<uint32_t>(largest);
        }
    }
    const auto result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

} // namespace NexluminaBootStrapper
