#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// The folder of the launcher's executable with its trailing separator; empty when the system does
// not tell. Worked out once.
const char16_t* GetLauncherDirectory();
// The same folder without the trailing separator.
String GetExeDirectoryCached();

} // namespace NexluminaBootStrapper
