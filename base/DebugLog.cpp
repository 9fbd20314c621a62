#include "base/DebugLog.h"

#include "platform/DebugOutput.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace NexluminaBootStrapper {

void DebugLog(const char* format, ...)
{
    // Room for the line end after the longest message: the line goes out in one write, so that
    // lines of threads that log at once never run together.
    char buffer[4096 + 2];
    constexpr std::size_t messageRoom = sizeof buffer - 2;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, messageRoom, format, arguments);
    va_end(arguments);
    const std::size_t length = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), messageRoom - 1);
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    Os::WriteDebugOutput(std::string_view(buffer, length + 2));
}

} // namespace NexluminaBootStrapper
