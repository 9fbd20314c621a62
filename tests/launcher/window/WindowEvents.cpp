/*
 * Finds a top-level window by its title and sends it synthetic mouse, key and close events through
 * Xlib. Each WindowEvents holds its own connection from construction to destruction, and its
 * methods fill in an XEvent and pass it to Send, the one place where events leave. The events go
 * straight to the given window, so the real pointer and keyboard focus are not involved.
 */
#include "tests/launcher/window/WindowEvents.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace NexluminaBootStrapper::Testing {

unsigned long FindWindowNamed(const std::string& title)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    Window found = 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        // Only direct children of the root are looked at, and the search stops at the first whose
        // title matches exactly.
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                found = title == name ? children[i] : 0;
                // Xlib allocates the name, so it is freed here whether or not it matched.
                XFree(name);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

WindowEvents::WindowEvents(unsigned long window) : display_(XOpenDisplay(nullptr)), window_(window) {}

WindowEvents::~WindowEvents()
{
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

void WindowEvents::Motion(int x, int y)
{
    XEvent event{};
    // The point is relative to the window; the root coordinates, time and button state stay 0.
    event.xmotion = XMotionEvent{MotionNotify, 0, True, display_, window_, 0, 0, 0, x, y, 0, 0, 0, 0, True};
    Send(&event, PointerMotionMask);
}

void WindowEvents::Button(int button, bool pressed, int x, int y)
{
    XEvent event{};
    event.xbutton = XButtonEvent{pressed ? ButtonPress : ButtonRelease, 0, True, display_, window_, 0, 0, 0, x, y,
                                 0, 0, 0, unsigned(button), True};
    Send(&event, pressed ? ButtonPressMask : ButtonReleaseMask);
}

void WindowEvents::Click(int x, int y)
{
    Motion(x, y);
    Button(Button1, true, x, y);
    Button(Button1, false, x, y);
}

void WindowEvents::Key(unsigned long keysym)
{
    // Without a display the code is 0 and goes nowhere, as Send drops the event.
    const unsigned code = display_ != nullptr ? XKeysymToKeycode(display_, keysym) : 0;
    for (const bool pressed : {true, false}) {
        XEvent event{};
        event.xkey = XKeyEvent{pressed ? KeyPress : KeyRelease, 0, True, display_, window_, 0, 0, 0, 0, 0, 0, 0, 0,
                               code, True};
        Send(&event, pressed ? KeyPressMask : KeyReleaseMask);
    }
}

void WindowEvents::CloseButton()
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    // With an empty mask the X server delivers the event to the client that created the window,
    // whatever events it selected.
    Send(&event, NoEventMask);
}

void WindowEvents::Send(void* event, long mask)
{
    if (display_ == nullptr) {
        return;
    }
    XSendEvent(display_, window_, False, mask, static_cast<XEvent*>(event));
    // Waits until the server has processed the request; the window's program may still have the
    // event to read.
    XSync(display_, False);
}

} // namespace NexluminaBootStrapper::Testing
