// Screenshots of the display and clicks in the launcher's window, for runs on a virtual display
// where nobody sits at the screen:
//   launcher_window_tool screenshot FILE.png   the whole screen, dialogs beside the window included
//   launcher_window_tool click X Y             the first button at a point of the launcher's window
//   launcher_window_tool close                 the launcher window's close button, as a user presses it
//   launcher_window_tool exists [TITLE]        ends with 0 while the launcher's window (or the
//                                              top-level window of that title) is open
#include "tests/launcher/window/VirtualDisplay.h"
#include "tests/launcher/window/WindowEvents.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* launcherTitle = "Hollowmere Wardenfell Evertide Launcher";

int Usage()
{
    std::fprintf(stderr, "usage: launcher_window_tool screenshot FILE | click X Y | close | exists [TITLE]\n");
    return 2;
}

// Sends events to the launcher's window; 1 when it is not open.
template <class Sending>
int ToLauncherWindow(Sending send)
{
    const unsigned long window = NexluminaBootStrapper::Testing::FindWindowNamed(launcherTitle);
    if (window == 0) {
        return 1;
    }
    NexluminaBootStrapper::Testing::WindowEvents events(window);
    send(events);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace NexluminaBootStrapper::Testing;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "screenshot" && argc == 3) {
        return WindowScreenshot::OfScreen().WritePng(argv[2]) ? 0 : 1;
    }
    if (command == "click" && argc == 4) {
        return ToLauncherWindow([&argv](WindowEvents& events) { events.Click(std::atoi(argv[2]), std::atoi(argv[3])); });
    }
    if (command == "close" && argc == 2) {
        return ToLauncherWindow([](WindowEvents& events) { events.CloseButton(); });
    }
    if (command == "exists" && (argc == 2 || argc == 3)) {
        return FindWindowNamed(argc == 3 ? argv[2] : launcherTitle) != 0 ? 0 : 1;
    }
    return Usage();
}
