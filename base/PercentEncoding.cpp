#include "base/PercentEncoding.h"

#include "base/TextConversion.h"

namespace NexluminaBootStrapper {
namespace {

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

void AppendPercentEncoded(String& out, const String& text)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const WideToAnsi narrow(text.CStr());
    for (const char* c = narrow.Get(); *c != 0; ++c) {
        if (IsUnreserved(*c)) {
            out.AppendUnit(static_cast<char16_t>(*c));
            continue;
        }
        const auto byte = static_cast<unsigned char>(*c);
        out.AppendUnit(u'%');
        out.AppendUnit(digits[byte >> 4]);
        out.AppendUnit(digits[byte & 0x0F]);
    }
}

String PercentEncoded(const String& text)
{
    String encoded;
    AppendPercentEncoded(encoded, text);
    return encoded;
}

} // namespace NexluminaBootStrapper
