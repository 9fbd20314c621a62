#include "json/JsonText.h"

#include "base/TextConversion.h"
#include "json/DateTime.h"
#include "json/JsonObjectSerializable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace NexluminaBootStrapper {
namespace {

// The short escape of a control character, or 0 when it has none and takes "\u00XX".
char16_t ShortEscape(char16_t unit)
{
    switch (unit) {
    case u'\b': return u'b';
    case u'\f': return u'f';
    case u'\n': return u'n';
    case u'\r': return u'r';
    case u'\t': return u't';
    default: return 0;
    }
}

void AppendControlEscape(JsonTextBuffer& out, char16_t unit)
{
    static constexpr char16_t hexDigits[] = u"0123456789abcdef";
    out.Append(u'\\');
    if (const char16_t letter = ShortEscape(unit)) {
        out.Append(letter);
        return;
    }
    out.Append(u"u00");
    out.Append(hexDigits[unit >> 4]);
    out.Append(hexDigits[unit & 0xF]);
}

} // namespace

String StringOf(std::u16string_view units)
{
    if (units.empty()) {
        return String();
    }
    // Sized first and then filled: no search for the end of what is known.
    String text(static_cast<uint32_t>(units.size()), nullptr);
    std::memcpy(&text.UnitAt(0), units.data(), units.size() * sizeof(char16_t));
    return text;
}

String StringOf(const JsonTextBuffer& text)
{
    // The String's block is taken whole and advised before anything touches it, then filled piece
    // by piece from a block of the buffer's size; a large text so takes few page faults.
    String whole;
    whole.Reserve(static_cast<uint32_t>(text.Size()));
    if (text.Size() > 0) {
        AdviseLargeBlock(&whole.UnitAt(0), (text.Size() + 1) * sizeof(char16_t));
    }
    text.ForEachPiece([&whole](std::u16string_view piece) { whole += StringOf(piece); });
    return whole;
}

String JsonText(int number)
{
    return IntToString(number);
}

String JsonText(float number)
{
    return StringWritten([number](JsonTextBuffer& out) { AppendJsonFloat(out, number); });
}

String JsonText(bool flag)
{
    return BoolToString(flag);
}

String JsonText(const DateTime& date)
{
    return date.ToJsonText();
}

String JsonTextOf(const JsonObjectSerializable* object)
{
    return object == nullptr ? String(u"null") : object->ToJsonString();
}

String JsonEscape(const String& text)
{
    return StringWritten([&text](JsonTextBuffer& out) { AppendJsonEscaped(out, text.View()); });
}

String JsonQuote(const String& text)
{
    return StringWritten([&text](JsonTextBuffer& out) { AppendJsonQuoted(out, text.View()); });
}

void AppendJsonEscaped(std::u16string& out, std::u16string_view text)
{
    AppendWritten(out, [text](JsonTextBuffer& buffer) { AppendJsonEscaped(buffer, text); });
}

void AppendJsonQuoted(std::u16string& out, std::u16string_view text)
{
    AppendWritten(out, [text](JsonTextBuffer& buffer) { AppendJsonQuoted(buffer, text); });
}

void AppendJsonFloat(std::u16string& out, float number)
{
    AppendWritten(out, [number](JsonTextBuffer& buffer) { AppendJsonFloat(buffer, number); });
}

void AppendJsonEscaped(JsonTextBuffer& out, std::u16string_view text)
{
    while (!text.empty()) {
        text.remove_prefix(out.AppendUnescaped(text));
        if (text.empty()) {
            return;
        }
        // An escape, or a unit that the newest block cannot take as it is.
        const char16_t unit = text[0];
        if (unit < 0x20) {
            AppendControlEscape(out, unit);
        } else if (JsonNeedsEscape(unit)) {
            out.Append(u'\\');
            out.Append(unit);
        } else {
            out.Append(unit);
        }
        text.remove_prefix(1);
    }
}

void AppendJsonQuoted(JsonTextBuffer& out, std::u16string_view text)
{
    out.Append(u'"');
    AppendJsonEscaped(out, text);
    out.Append(u'"');
}

void AppendJsonFloat(JsonTextBuffer& out, float number)
{
    if (!std::isfinite(number)) {
        out.Append(u"null");
        return;
    }
    // FloatToString's text: a finite "%f" always holds its ".".
    char text[52];
    out.AppendLatin1(text, FormatFixedSix(number, text));
}

void AppendJsonInt(JsonTextBuffer& out, int32_t number)
{
    char text[20];
    out.AppendLatin1(text, FormatDecimal(number, text));
}

void AppendJsonDate(JsonTextBuffer& out, int64_t seconds)
{
    auto number = static_cast<uint64_t>(seconds);
    char digits[20];
    std::size_t n = 0;
    do {
        digits[sizeof digits - ++n] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    out.Append(u"\"\\/Date(");
    out.AppendLatin1(digits + sizeof digits - n, n);
    out.Append(u")\\/\"");
}

} // namespace NexluminaBootStrapper
