/*
 * Starts a private Xvfb server for the process, reads pixels back from it and writes them as PNG.
 * The VirtualDisplay constructor spawns the server, waits on a pipe for its display number and
 * puts that in DISPLAY, which is how the screenshot code, opening the default display, finds the
 * server. Each screenshot uses a short connection of its own and keeps the pixels in memory, so
 * reading colours or writing the file needs no server.
 */
#include "tests/launcher/window/VirtualDisplay.h"
#include "tests/support/HangLimit.h"

#include <chrono>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <png.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace NexluminaBootStrapper::Testing {
namespace {

constexpr int displayNumberFd = 3;
// The connection that keeps the server running; never closed: the system closes it when the
// process has ended.
Display* holdingConnection = nullptr;

// The display number the server writes to the descriptor once it accepts clients.
std::string ReadDisplayNumber(int fd)
{
    std::string number;
    // The deadline is set once, so a number that arrives in pieces does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[16];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means that every write end is closed, so a server that ended without reporting is
        // noticed before the deadline.
        if (n <= 0) {
            return {};
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    // Drops the newline that marks the number as complete: "99\n" becomes "99", and the display
    // name ":99".
    number.pop_back();
    return number;
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen)
{
    int ends[2];
    // Close-on-exec keeps the pipe's original ends out of the server; it gets its write end
    // through the dup2 action below.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], displayNumberFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(displayNumberFd);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
                          "-terminate", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, the read end would never report end of file if the server exited
    // early.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return;
    }
    const std::string number = ReadDisplayNumber(ends[0]);
    close(ends[0]);
    if (!number.empty()) {
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        // The server runs with -terminate, so this connection has to stay open for it to outlive
        // the short connections made later.
        holdingConnection = XOpenDisplay(name_.c_str());
        if (holdingConnection == nullptr) {
            name_.clear();
        }
    }
}

WindowScreenshot::WindowScreenshot(unsigned long window, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return;
    }
    XSync(display, False);
    // A window that is not all on the screen cannot be read: that is an empty screenshot, not the
    // end of the process.
    const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (window == 0) {
        window = DefaultRootWindow(display);
    }
    // A null image leaves width_ at 0 and pixels_ empty, which is what IsEmpty reports.
    if (XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
        width_ = width;
        pixels_.resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows follow one another from the top: at width 1280, the point (5, 2) is at
                // index 2 * 1280 + 5 = 2565.
                pixels_[std::size_t(y) * std::size_t(width) + std::size_t(x)] = uint32_t(XGetPixel(image, x, y));
            }
        }
        XDestroyImage(image);
    }
    // The handler belongs to the whole process, so errors still due on this connection are
    // collected before the previous one returns.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
}

WindowScreenshot WindowScreenshot::OfScreen()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return WindowScreenshot(0, 0, 0);
    }
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    return WindowScreenshot(0, width, height);
}

WindowScreenshot::Color WindowScreenshot::At(int x, int y) const
{
    // A 24-bit true-colour screen: 0xRRGGBB.
    const uint32_t pixel = pixels_.at(std::size_t(y) * std::size_t(width_) + std::size_t(x));
    // For example, 0x336699 gives red 51, green 102 and blue 153.
    return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
}

bool WindowScreenshot::WritePng(const std::string& path) const
{
    // An empty screenshot has width 0, which the division below must not meet.
    if (IsEmpty()) {
        return false;
    }
    // The height is not stored but follows from the pixel count: 921600 pixels at width 1280 make
    // 720 rows.
    const int height = int(pixels_.size() / std::size_t(width_));
    std::vector<uint8_t> rows(pixels_.size() * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width_; ++x) {
            const Color color = At(x, y);
            uint8_t* pixel = &rows[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3];
            pixel[0] = uint8_t(color.red);
            pixel[1] = uint8_t(color.green);
            pixel[2] = uint8_t(color.blue);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width_);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // The row stride is in bytes, three per pixel with no padding, as rows was filled.
    return png_image_write_to_file(&image, path.c_str(), 0, rows.data(), width_ * 3, nullptr) != 0;
}

void KeepLoadedLibrariesLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // The main program is listed with an empty name and needs no pinning.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                // RTLD_NOLOAD loads nothing new; together with RTLD_NODELETE it only marks the
                // library already present as not to be unloaded.
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

} // namespace NexluminaBootStrapper::Testing
