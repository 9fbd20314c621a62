#pragma once

#include "base/String.h"
#include "base/TextConversion.h"

#include <string>

namespace NexluminaBootStrapper {

// The units of a String as a std::u16string, which GoogleTest compares and shows.
inline std::u16string Text(const String& text)
{
    return std::u16string(text.View());
}

// Texts as UTF-8, for comparing with narrow literals.
inline std::string Narrow(const char16_t* text)
{
    return WideToAnsi(text).Get();
}
inline std::string Narrow(const String& text)
{
    return Narrow(text.CStr());
}
inline std::string Narrow(const std::u16string& text)
{
    return Narrow(text.c_str());
}

} // namespace NexluminaBootStrapper
