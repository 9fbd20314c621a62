#include "starter/DebugOutput.h"

#include <windows.h>

#include <string>

namespace NexluminaBootStrapper {

void WriteDebugLine(std::initializer_list<std::wstring_view> parts) {
    std::wstring line;
    for (const std::wstring_view part : parts) {
        line += part;
    }
    line += L"\r\n";
    OutputDebugStringW(line.c_str());
}

} // namespace NexluminaBootStrapper
