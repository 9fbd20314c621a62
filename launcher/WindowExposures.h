#pragma once

#include <SFML/Window/WindowHandle.hpp>

struct _XDisplay;

namespace NexluminaBootStrapper {

// Tells when parts of the window were uncovered and must be painted again. The window library
// hides these events, so they are watched on a connection of our own to the X server.
class WindowExposures {
public:
    explicit WindowExposures(sf::WindowHandle window);
    ~WindowExposures();
    WindowExposures(const WindowExposures&) = delete;
    WindowExposures& operator=(const WindowExposures&) = delete;

    // True when the window was exposed since the last call; always true when the server could
    // not be watched, so the window is then painted every frame.
    bool TakeExposed();

private:
    _XDisplay* display_;
    sf::WindowHandle window_;
};

} // namespace NexluminaBootStrapper
