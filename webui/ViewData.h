#pragma once

#include "engine/WebView.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// What the engine manager keeps of one constructed view.
struct ViewData {
    int32_t viewIndex = 0;
    // The surface size last composited; 0 after construction and whenever the view is shown or
    // taken out of the frame.
    int32_t renderedWidth = 0;
    int32_t renderedHeight = 0;
    // Window fractions; a negative width makes the view as wide as it is high.
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    Engine::WebView* webView = nullptr;
    // To be composited again even if its surface reports nothing new.
    bool needsRedraw = true;
    bool shown = false;
    // The engine's cursor for the view, recorded while it is shown.
    int32_t cursor = 0;
};

} // namespace NexluminaBootStrapper
