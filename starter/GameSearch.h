#pragma once

#include "starter/FixedText.h"

#include <windows.h>

namespace NexluminaBootStrapper {

using GamePath = FixedText<MAX_PATH>;

// The game beside the starter: the first file that "\HolWarGame*exe" finds in the directory, or
// "HolWarGame.exe" there when it finds none. ERROR_SUCCESS, or the error when a path does not fit.
DWORD FindGamePath(const wchar_t* directory, GamePath& gamePath);

} // namespace NexluminaBootStrapper
