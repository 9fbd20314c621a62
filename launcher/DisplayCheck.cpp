#include "launcher/DisplayCheck.h"

#include "platform/EndSignals.h"

#include <chrono>
#include <future>
#include <thread>

#include <X11/Xlib.h>

namespace NexluminaBootStrapper {
namespace {

constexpr auto endLookInterval = std::chrono::milliseconds(50);

} // namespace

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

std::optional<std::string> DisplayProblemUnlessEndRequested(const char* display)
{
    std::promise<std::string> problem;
    std::future<std::string> answer = problem.get_future();
    // A thread given up goes on alone with its own copies, until the process ends.
    std::thread([problem = std::move(problem), name = std::string(display != nullptr ? display : "")]() mutable {
        problem.set_value(DisplayProblem(name.c_str()));
    }).detach();
    while (answer.wait_for(endLookInterval) != std::future_status::ready) {
        if (Os::EndRequested()) {
            return std::nullopt;
        }
    }
    return answer.get();
}

} // namespace NexluminaBootStrapper
