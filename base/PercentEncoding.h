#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// Appends the text as one part of an address: its UTF-8 bytes, each but the unreserved ones
// (letters, digits, "-", ".", "_", "~") as "%" and two upper-case hexadecimal digits. Outside text
// so cannot add pairs to a query or break the address; ids, tokens and numbers come out unchanged.
void AppendPercentEncoded(String& out, const String& text);
String PercentEncoded(const String& text);

} // namespace NexluminaBootStrapper
