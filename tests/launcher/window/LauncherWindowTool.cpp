// Screenshots of the display and clicks in the launcher's window, for runs on a virtual display
// where nobody sits at the screen:
//   launcher_window_tool screenshot FILE.png   the whole screen, dialogs beside the window included
//   launcher_window_tool click X Y             the first button at a point of the launcher's window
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
    std::fprintf(stderr, "usage: launcher_window_tool screenshot FILE | click X Y | exists [TITLE]\n");
    return 2;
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
        const unsigned long window = FindWindowNamed(launcherTitle);
        if (window == 0) {
            return 1;
        }
        WindowEvents(window).Click(std::atoi(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    if (command == "exists" && (argc == 2 || argc == 3)) {
        return FindWindowNamed(argc == 3 ? argv[2] : launcherTitle) != 0 ? 0 : 1;
    }
    return Usage();
}
