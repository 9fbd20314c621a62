#pragma once

#include <string>

namespace NexluminaBootStrapper::Os {

// The full path of this process's executable file, links resolved; empty when the system does not
// tell.
std::string ExecutablePath();

} // namespace NexluminaBootStrapper::Os
