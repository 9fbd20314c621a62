#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// An X server of its own (Xvfb) on a display number that was free, made the DISPLAY of this
// process; the wait for it is bounded. The server ends by itself once its last client has gone,
// and this object is a client to the end of the process: the window library talks to the server
// while the process exits, after every object of the tests is gone.
class VirtualDisplay {
public:
    // screen: its width, height and depth, as "1280x720x24".
    explicit VirtualDisplay(const std::string& screen = "1280x720x24");
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when the server did not start.
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

// What the X server shows of a window: red, green and blue per pixel.
class WindowScreenshot {
public:
    struct Color {
        int red;
        int green;
        int blue;
    };

    // Empty when the window's pixels could not be read. The window 0 is the whole screen.
    WindowScreenshot(unsigned long window, int width, int height);
    // The whole screen of the current display.
    static WindowScreenshot OfScreen();

    bool IsEmpty() const { return pixels_.empty(); }
    Color At(int x, int y) const;
    // As a PNG file; false when it cannot be written.
    bool WritePng(const std::string& path) const;

private:
    int width_ = 0;
    std::vector<uint32_t> pixels_;
};

// Keeps every library that is loaded now loaded to the end of the process: the OpenGL driver
// would otherwise be unloaded at exit with memory still pointed at from it, which the leak
// checker then reports as leaked.
void KeepLoadedLibrariesLoaded();

} // namespace NexluminaBootStrapper::Testing
