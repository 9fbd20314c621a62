#pragma once

#include <windows.h>

namespace NexluminaBootStrapper {

// What the shell answers to whether the user is an administrator; false when it cannot be asked.
bool IsUserAdministrator();

// Starts the file with the parameters through the shell's "runas" verb and waits for it to end.
// Gives its exit code, or the Windows error code when it did not start (ERROR_CANCELLED when the
// user refused).
DWORD RunElevated(const wchar_t* file, const wchar_t* parameters);

} // namespace NexluminaBootStrapper
