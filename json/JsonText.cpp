#include "json/JsonText.h"

#include "base/TextConversion.h"
#include "json/DateTime.h"
#include "json/JsonObjectSerializable.h"

#include <cmath>

namespace NexluminaBootStrapper {
namespace {

String ToString(const std::u16string& text)
{
    return String(static_cast<uint32_t>(text.size()), text.data());
}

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

void AppendControlEscape(std::u16string& out, char16_t unit)
{
    static constexpr char16_t hexDigits[] = u"0123456789abcdef";
    out += u'\\';
    if (const char16_t letter = ShortEscape(unit)) {
        out += letter;
        return;
    }
    out += u"u00";
    out += hexDigits[unit >> 4];
    out += hexDigits[unit & 0xF];
}

} // namespace

String JsonText(int number)
{
    return IntToString(number);
}

String JsonText(float number)
{
    std::u16string text;
    AppendJsonFloat(text, number);
    return ToString(text);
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
    std::u16string escaped;
    AppendJsonEscaped(escaped, text.View());
    return ToString(escaped);
}

String JsonQuote(const String& text)
{
    std::u16string quoted;
    AppendJsonQuoted(quoted, text.View());
    return ToString(quoted);
}

void AppendJsonEscaped(std::u16string& out, std::u16string_view text)
{
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit != u'"' && unit != u'\\' && unit >= 0x20) {
            continue;
        }
        out.append(text.substr(plain, i - plain));
        if (unit < 0x20) {
            AppendControlEscape(out, unit);
        } else {
            out += u'\\';
            out += unit;
        }
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

void AppendJsonQuoted(std::u16string& out, std::u16string_view text)
{
    out += u'"';
    AppendJsonEscaped(out, text);
    out += u'"';
}

void AppendJsonFloat(std::u16string& out, float number)
{
    if (!std::isfinite(number)) {
        out += u"null";
        return;
    }
    out += FloatToString(number).View();
}

} // namespace NexluminaBootStrapper
