#pragma once

#include <cstddef>
#include <string>

namespace NexluminaBootStrapper::Os {

// How many running processes execute a file of that name (the executable's own file name, without
// folders, exactly), this process included; counting stops at `enough`. Processes whose executable
// cannot be read (other users', kernel threads, zombies) do not count.
std::size_t CountProcessesRunning(const std::string& executableFileName, std::size_t enough);

} // namespace NexluminaBootStrapper::Os
