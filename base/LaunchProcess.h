#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// Starts the program at the exact path (a "\" in it is a "/" here) with the argument text split
// into arguments as the Windows command line is. Does not wait. The debug output gets "Launching "
// and the command line with the value of an authentication token hidden; a failed start only
// writes "Failed to start process: " and the path. Command lines longer than 1023 units are not
// started.
// True when the program started.
bool LaunchProcess(const String& path, const String& arguments);
// LaunchProcess with the two texts joined by one space.
void LaunchProcessWithArgs(const String& path, const String& first, const String& second);
// The argument as an argument text that LaunchProcess splits back into exactly this argument:
// unchanged unless it is empty or holds a blank or a quote, else quoted by the Windows rules.
String QuoteArgument(const String& argument);

} // namespace NexluminaBootStrapper
