#pragma once

#include <windows.h>

namespace NexluminaBootStrapper {

// The starter from start to end: with the redistributables installed, the game beside it runs with
// the starter's command line and its exit code is the result; otherwise the redistributables'
// installer is started (after the starter has restarted itself elevated, when the user is no
// administrator), and the result is 0. A failure gives its Windows error code.
DWORD RunGameStarter(HMODULE starter, const wchar_t* commandLine);

} // namespace NexluminaBootStrapper
