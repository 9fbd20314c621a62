#pragma once

#include "base/String.h"

#include <string>
#include <string_view>

namespace NexluminaBootStrapper {

class DateTime;
class JsonObjectSerializable;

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

} // namespace NexluminaBootStrapper
