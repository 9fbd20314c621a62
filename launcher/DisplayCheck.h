#pragma once

#include <optional>
#include <string>

namespace NexluminaBootStrapper {

// Why the launcher's window cannot open on the display that the environment names, as one line
// for the user ("Gatewick needs a graphical display: ..."); empty when that display answers.
// display: the value of DISPLAY, null when it is not set.
std::string DisplayProblem(const char* display);

// The same, asked on a thread of its own and given up once the program is asked to end: a display
// that takes the connection but never answers holds its opening for good. Nothing when given up.
std::optional<std::string> DisplayProblemUnlessEndRequested(const char* display);

} // namespace NexluminaBootStrapper
