#include "json/JsonMember.h"

#include "json/JsonText.h"

namespace NexluminaBootStrapper {

JsonMember::JsonMember(const JsonMember& other) : ownName_(other.GetName()), value_(other.value_) {}

JsonMember::~JsonMember()
{
    if (!value_.inArena_) {
        ownName_.~String();
    }
}


String JsonMember::ToJsonText() const
{
    return StringWritten([this](JsonTextBuffer& out) { AppendJsonText(out); });
}

void JsonMember::AppendJsonText(std::u16string& out) const
{
    AppendWritten(out, [this](JsonTextBuffer& buffer) { AppendJsonText(buffer); });
}

void JsonMember::AppendNamedJsonText(std::u16string& out) const
{
    AppendWritten(out, [this](JsonTextBuffer& buffer) { AppendNamedJsonText(buffer); });
}

void JsonMember::AppendJsonText(JsonTextBuffer& out) const
{
    if (GetName().IsEmpty()) {
        value_.AppendJsonText(out);
    } else {
        AppendNamedJsonText(out);
    }
}

void JsonMember::AppendNamedJsonText(JsonTextBuffer& out) const
{
    // A parsed tree's names have their start of member written once, when they are read.
    const std::string_view start = value_.inArena_ ? JsonArena::MemberStart(sharedName_) : std::string_view();
    if (!start.empty()) {
        out.AppendLatin1(start.data(), start.size());
    } else {
        AppendJsonQuoted(out, GetName().View());
        out.Append(u" : ");
    }
    value_.AppendJsonText(out);
}

} // namespace NexluminaBootStrapper
