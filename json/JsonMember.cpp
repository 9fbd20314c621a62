#include "json/JsonMember.h"

#include "json/JsonText.h"

namespace NexluminaBootStrapper {

String JsonMember::ToJsonText() const
{
    std::u16string text;
    AppendJsonText(text);
    return String(static_cast<uint32_t>(text.size()), text.data());
}

void JsonMember::AppendJsonText(std::u16string& out) const
{
    if (name_.IsEmpty()) {
        value_.AppendJsonText(out);
    } else {
        AppendNamedJsonText(out);
    }
}

void JsonMember::AppendNamedJsonText(std::u16string& out) const
{
    AppendJsonQuoted(out, name_.View());
    out += u" : ";
    value_.AppendJsonText(out);
}

} // namespace NexluminaBootStrapper
