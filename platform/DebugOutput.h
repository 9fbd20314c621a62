#pragma once

#include <functional>
#include <string_view>

namespace NexluminaBootStrapper::Os {

// Where debug text goes: stderr unless a test replaces the sink, with the secrets that the process
// holds hidden either way (HideHeldSecrets).
using DebugOutputSink = std::function<void(std::string_view)>;

void WriteDebugOutput(std::string_view text);
// Installs a sink and returns the previous one; an empty sink restores stderr.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

} // namespace NexluminaBootStrapper::Os
