#pragma once

#include "base/String.h"
#include "base/TextConversion.h"

#include <ostream>

namespace NexluminaBootStrapper {

// Lets GoogleTest show Strings as UTF-8 text in failure messages.
inline void PrintTo(const String& text, std::ostream* out)
{
    *out << '"' << WideToAnsi(text.CStr()).Get() << '"';
}

} // namespace NexluminaBootStrapper
