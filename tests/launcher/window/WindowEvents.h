#pragma once

#include <string>

// Xlib's own type, declared here so that its macros stay out of the files that include this one.
struct _XDisplay;

namespace NexluminaBootStrapper::Testing {

// The top-level window with that title on the current display, or 0 when there is none.
unsigned long FindWindowNamed(const std::string& title);

// Sends a window events as the X server would deliver them.
class WindowEvents {
public:
    explicit WindowEvents(unsigned long window);
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    void Motion(int x, int y);
    // button: the X server's number (1 the first, 4 and 5 the wheel).
    void Button(int button, bool pressed, int x, int y);
    // A press and release of the first button at the point, after a move there.
    void Click(int x, int y);
    // A press and release of the key of that X key symbol.
    void Key(unsigned long keysym);
    // What the window manager sends for the close button.
    void CloseButton();

private:
    void Send(void* event, long mask);

    _XDisplay* display_;
    unsigned long window_;
};

} // namespace NexluminaBootStrapper::Testing
