#pragma once

#include <string>

namespace NexluminaBootStrapper::Os {

// From now on a fatal signal (a bad memory access, an illegal instruction, an arithmetic fault, an
// abort, a trap) writes one dump to the file at dumpPath, then the process ends with that signal
// as it would have without the handler. The dump is text: the signal, the fault address, the
// faulting thread's registers and backtrace, and the process's memory map. It is written once:
// a fault in another thread meanwhile waits for the process to end, and a fault inside the writing
// ends the process at once. The file is created anew, readable by its owner only; when it cannot
// be created, the process ends without a dump. False when the handler could not be installed.
bool InstallCrashHandler(const std::string& dumpPath);

} // namespace NexluminaBootStrapper::Os
