#pragma once

#include <string_view>

namespace NexluminaBootStrapper::Os {

// Writes the text whole on the process's standard error, with the secrets that the process holds
// hidden (HideHeldSecrets): everything the program writes there goes through it.
void WriteStandardError(std::string_view text);

} // namespace NexluminaBootStrapper::Os
