#pragma once

#include <string>

namespace NexluminaBootStrapper::Os {

// The path of the first executable file of that name in the folders of PATH (the standard folders
// when PATH is not set); empty when there is none.
std::string FindProgramOnPath(const std::string& name);

} // namespace NexluminaBootStrapper::Os
