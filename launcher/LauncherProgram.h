#pragma once

namespace NexluminaBootStrapper {

class LauncherApplication;

// The program from its start to its end: arranges for a crash dump and for the signals that ask
// it to end, refuses to run beside another instance (1) or without a display that answers (1,
// with one line on standard error), opens the window, initialises the application (1 when that
// fails) and runs frames until the window closes (0). Asked to end by a signal, at any of these
// steps, it ends with 0 as soon as it can, without a message box after the signal. The
// application is not destroyed here.
int RunLauncherProgram(int argc, char** argv, LauncherApplication& launcher);
// The part of it from the opening of the window on; the application prepares first, so that its
// slow start runs beside the window's.
int RunLauncherWindow(int argc, char** argv, LauncherApplication& launcher);

} // namespace NexluminaBootStrapper
