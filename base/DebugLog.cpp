#include "base/DebugLog.h"

#include "platform/DebugOutput.h"
#include "platform/HeldSecrets.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper {
namespace {

constexpr std::size_t messageBytes = 4095;

} // namespace

void DebugLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    // Most lines fit on the stack and are formatted once; a longer one is formatted again whole,
    // since the masking reads on past the cut as far as a held secret reaches.
    char line[2 * (messageBytes + 1)];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::string longer;
    std::string_view message(line, length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof line - 1));
    if (length >= static_cast<int>(sizeof line)) {
        longer.resize(static_cast<std::size_t>(length));
        std::vsnprintf(longer.data(), longer.size() + 1, format, again);
        message = longer;
    }
    va_end(again);
    // The line goes out in one write, so that lines of threads that log at once never run together.
    Os::WriteDebugOutput(Os::MaskHeldSecretsForStart(message, messageBytes).Start(messageBytes) + "\r\n");
}

} // namespace NexluminaBootStrapper
