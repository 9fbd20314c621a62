#pragma once

#include "base/String.h"
#include "webui/ViewData.h"

#include <cstdint>
#include <optional>

namespace NexluminaBootStrapper {

// A view asked for that the engine has not made, with what was asked of it meanwhile, which it is
// given once it is made. While the engine starts its browser the view waits and is asked for
// again in every frame; afterwards it stays unmade, and a page loaded into it fails, until a
// browser asks for it again.
struct UnmadeView {
    // Its place in the window and whether it is shown; no web view.
    ViewData data;
    bool transparent = false;
    std::optional<String> trustedOrigin;
    // The address loaded into it last while it waited.
    std::optional<String> load;
    bool waiting = false;
    // Within one frame the engine's answer holds: a view it did not make is asked for in a later one.
    uint64_t refusedFrame = 0;
};

} // namespace NexluminaBootStrapper
