#include "base/DebugLog.h"

#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

namespace NexluminaBootStrapper {

void DebugLog(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (written < 0) {
        buffer[0] = '\0';
    }
    Os::WriteDebugOutput(buffer);
    Os::WriteDebugOutput("\r\n");
}

} // namespace NexluminaBootStrapper
