#include "base/DebugLog.h"

#include "platform/DebugOutput.h"
#include "platform/HeldSecrets.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace NexluminaBootStrapper {
namespace {

constexpr std::size_t messageBytes = 4095;

} // namespace

void DebugLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string message(length < 0 ? 0 : static_cast<std::size_t>(length), '\0');
    std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    va_end(arguments);
    // The line goes out in one write, so that lines of threads that log at once never run together.
    Os::WriteDebugOutput(Os::MaskHeldSecretsForStart(message, messageBytes).Start(messageBytes) + "\r\n");
}

} // namespace NexluminaBootStrapper
