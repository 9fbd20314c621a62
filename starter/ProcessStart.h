#pragma once

#include <windows.h>

namespace NexluminaBootStrapper {

// Starts the executable with the arguments after one space, from the command line alone. With wait,
// gives the process's exit code once it has ended; without, 0 once it has started. When it cannot
// be started (or its command line does not fit), the Windows error code.
DWORD StartProcess(const wchar_t* executable, const wchar_t* arguments, bool wait);

// Waits for the process to end, dispatching the thread's window messages every 50 ms meanwhile, and
// only then reads its exit code: a code of 259 is the process's own. The Windows error code when the
// wait fails.
DWORD WaitForExitCode(HANDLE process);

} // namespace NexluminaBootStrapper
