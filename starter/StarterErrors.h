#pragma once

#include <windows.h>

#include <string_view>

namespace NexluminaBootStrapper {

// The starter ends with the game's exit code when it waited for the game, 0 when it handed over to
// the installer, and otherwise with the Windows error code of what stopped it (never 0).

// The calling thread's last error; ERROR_GEN_FAILURE when the call that failed left none.
DWORD LastError();

// Writes "Too long: " and what did not fit to the debugger output; gives ERROR_INSUFFICIENT_BUFFER.
DWORD TooLong(std::wstring_view what);

} // namespace NexluminaBootStrapper
