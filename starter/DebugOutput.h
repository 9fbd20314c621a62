#pragma once

#include <initializer_list>
#include <string_view>

namespace NexluminaBootStrapper {

// The parts, joined, and "\r\n" as one line of debugger output.
void WriteDebugLine(std::initializer_list<std::wstring_view> parts);

} // namespace NexluminaBootStrapper
