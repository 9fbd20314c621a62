#include "launcher/DisplayCheck.h"

#include <X11/Xlib.h>

namespace NexluminaBootStrapper {

std::string DisplayProblem(const char* display)
{
    const std::string lead = "Gatewick needs a graphical display: ";
    if (display == nullptr || *display == '\0') {
        return lead + "DISPLAY is not set";
    }
    Display* connection = XOpenDisplay(display);
    if (connection == nullptr) {
        return lead + "cannot open the display \"" + display + "\"";
    }
    XCloseDisplay(connection);
    return {};
}

} // namespace NexluminaBootStrapper
