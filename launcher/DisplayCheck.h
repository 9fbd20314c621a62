#pragma once

#include <string>

namespace NexluminaBootStrapper {

// Why the launcher's window cannot open on the display that the environment names, as one line
// for the user ("Gatewick needs a graphical display: ..."); empty when that display answers.
// display: the value of DISPLAY, null when it is not set.
std::string DisplayProblem(const char* display);

} // namespace NexluminaBootStrapper
