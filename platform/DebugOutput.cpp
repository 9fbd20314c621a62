#include "platform/DebugOutput.h"

#include <cstdio>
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
        currentSink(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stderr);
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
