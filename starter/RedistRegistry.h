#pragma once

namespace NexluminaBootStrapper {

// Whether the engine's redistributables are installed: the local machine's "InstalledUE3Redist"
// value can be read and is not 0.
bool IsRedistInstalled();

} // namespace NexluminaBootStrapper
