#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// True unless another process runs the launcher's executable; then the user is told in a message
// box and the answer is false.
bool CheckSingleInstance(int argc, char** argv);
// Whether two or more running processes execute a file with the file name of that path, which
// names an executable (folders, if any, are left out).
bool CountProcessesNamed(const char* executablePath);
// The caption of the launcher's message boxes.
String GetLauncherExeName();

} // namespace NexluminaBootStrapper
