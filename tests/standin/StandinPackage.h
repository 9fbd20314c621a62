#pragma once

namespace NexluminaBootStrapper::Standin {

// The interpreter and the folder of the stand-in's Python package, as the build found them.
inline constexpr const char* standinPython = NX_STANDIN_PYTHON;
inline constexpr const char* standinPackageFolder = NX_STANDIN_DIR;

} // namespace NexluminaBootStrapper::Standin
