#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// Splits the text at the first (or, fromEnd, the last) place of the separator, case kept. Without
// one it returns false and leaves the outputs alone; otherwise each output that is given receives
// its part.
bool SplitString(const String& text, const String& separator, String* head, String* tail, bool fromEnd);

} // namespace NexluminaBootStrapper
