#pragma once

#include "tests/launcher/window/VirtualDisplay.h"

#include <utility>

namespace NexluminaBootStrapper::Testing {

// Whether a shot of the launcher's window shows the status of a launcher that connects: the
// window's white, with the status's dark text across its middle.
inline bool ShowsConnectingStatus(const WindowScreenshot& shot)
{
    if (shot.IsEmpty()) {
        return false;
    }
    const auto white = [](const WindowScreenshot::Color& c) { return c.red > 240 && c.green > 240 && c.blue > 240; };
    for (const auto& [x, y] : {std::pair{5, 5}, {954, 5}, {5, 534}, {954, 534}, {480, 100}, {480, 440}}) {
        if (!white(shot.At(x, y))) {
            return false;
        }
    }
    int dark = 0;
    for (int y = 240; y < 300; ++y) {
        for (int x = 160; x < 800; ++x) {
            const WindowScreenshot::Color c = shot.At(x, y);
            dark += c.red < 128 && c.green < 128 && c.blue < 128 ? 1 : 0;
        }
    }
    return dark > 100;
}

} // namespace NexluminaBootStrapper::Testing
