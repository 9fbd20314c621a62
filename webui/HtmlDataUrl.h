#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// The base64 text (standard alphabet, padded, no line breaks) of the text's UTF-16 units as
// little-endian bytes, without a terminator.
String Base64OfString(const String& text);

// How HTML reaches a view: "data:text/html;charset=UTF-16;base64," and the base64 of its units.
String HtmlDataUrl(const String& html);

} // namespace NexluminaBootStrapper
