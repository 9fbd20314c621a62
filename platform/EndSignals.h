#pragma once

namespace NexluminaBootStrapper::Os {

// SIGTERM (a session's end, kill), SIGINT (a terminal's Ctrl-C) and SIGHUP (its hang-up) ask the
// program to end. Once the handler is installed, such a signal only records the request; the
// program looks for it where it can end (EndRequested) and ends itself on its own thread, and
// waits that could last watch the descriptor. Calls interrupted by the handler are restarted
// where the system can, and later signals change nothing, so an ending under way is never cut
// short. A signal that the program was started with ignored (nohup, a background job) stays
// ignored. False when the handler could not be installed; the signals keep their actions then.
bool InstallEndSignalHandler();

// True once one of the signals came after the handler was installed.
bool EndRequested();

// Readable from the request on, for waits on other descriptors that must end with it; -1 while
// no handler is installed.
int EndRequestDescriptor();

// Sleeps on the installed time source until the deadline; a request ends the sleep early, within
// a twentieth of a second with the handler installed. False when the sleep ended for a request.
bool SleepUntilSecondsUnlessEndRequested(double deadline);

} // namespace NexluminaBootStrapper::Os
