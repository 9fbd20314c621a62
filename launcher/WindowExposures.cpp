#include "launcher/WindowExposures.h"

#include <X11/Xlib.h>

namespace NexluminaBootStrapper {

WindowExposures::WindowExposures(sf::WindowHandle window) : display_(XOpenDisplay(nullptr)), window_(window)
{
    if (display_ != nullptr) {
        XSelectInput(display_, window_, ExposureMask | StructureNotifyMask);
        XFlush(display_);
    }
}

WindowExposures::~WindowExposures()
{
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

bool WindowExposures::TakeExposed()
{
    if (display_ == nullptr) {
        return true;
    }
    bool exposed = false;
    XEvent event;
    while (XCheckWindowEvent(display_, window_, ExposureMask | StructureNotifyMask, &event)) {
        exposed = exposed || event.type == Expose || event.type == MapNotify;
    }
    return exposed;
}

} // namespace NexluminaBootStrapper
