#include "platform/DebugOutput.h"

#include "platform/HeldSecrets.h"
#include "platform/StandardError.h"

#include <mutex>

namespace NexluminaBootStrapper::Os {
namespace {

std::mutex sinkLock;
DebugOutputSink currentSink;

} // namespace

void WriteDebugOutput(std::string_view text)
{
    const std::lock_guard guard(sinkLock);
    if (currentSink) {
        currentSink(HideHeldSecrets(text));
    } else {
        WriteStandardError(text);
    }
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    const std::lock_guard guard(sinkLock);
    DebugOutputSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

} // namespace NexluminaBootStrapper::Os
