#pragma once

#include "base/String.h"
#include "json/JsonTextBuffer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper {

class DateTime;
class JsonObjectSerializable;

// A String of exactly these units, or of what a buffer holds.
String StringOf(std::u16string_view units);
String StringOf(const JsonTextBuffer& text);

// What `write` writes into a buffer, as a String, or appended to a string.
template <class Write>
String StringWritten(Write write)
{
    JsonTextBuffer text;
    write(text);
    return StringOf(text);
}
template <class Write>
void AppendWritten(std::u16string& out, Write write)
{
    JsonTextBuffer text;
    write(text);
    const std::size_t at = out.size();
    out.resize(at + text.Size());
    text.CopyTo(out.data() + at);
}

// The JSON text of scalars, as the value writer and the web-object proxies write them.
String JsonText(int number);
// "%f"; a number without JSON text (infinite, NaN) writes null.
String JsonText(float number);
String JsonText(bool flag);
String JsonText(const DateTime& date);
// The object's ToJsonString; no object writes null.
String JsonTextOf(const JsonObjectSerializable* object);

// A backslash before each double quote and backslash; control characters as escapes; everything
// else as it stands.
String JsonEscape(const String& text);
String JsonQuote(const String& text);

void AppendJsonEscaped(std::u16string& out, std::u16string_view text);
void AppendJsonQuoted(std::u16string& out, std::u16string_view text);
void AppendJsonFloat(std::u16string& out, float number);

// The same into the writer's buffer, where the system writes its JSON.
void AppendJsonEscaped(JsonTextBuffer& out, std::u16string_view text);
void AppendJsonQuoted(JsonTextBuffer& out, std::u16string_view text);
void AppendJsonFloat(JsonTextBuffer& out, float number);
void AppendJsonInt(JsonTextBuffer& out, int32_t number);
// The date's JSON text, "\/Date(" seconds ")\/" in quotes, the seconds' 64 bits without sign.
void AppendJsonDate(JsonTextBuffer& out, int64_t seconds);

} // namespace NexluminaBootStrapper
