#pragma once

#include "engine/WebView.h"

#include <cstdint>
#include <optional>

namespace NexluminaBootStrapper {

// The engine's button of a window button (0 left, 1 right, 2 middle); nothing for any other.
inline std::optional<Engine::MouseButton> EngineMouseButton(int32_t button)
{
    switch (button) {
    case 0: return Engine::MouseButton::Left;
    case 1: return Engine::MouseButton::Right;
    case 2: return Engine::MouseButton::Middle;
    default: return std::nullopt;
    }
}

// Presses or releases the button in the view, when it has an engine button.
inline void InjectMouseButton(Engine::WebView& view, int32_t button, bool pressed)
{
    if (const auto engineButton = EngineMouseButton(button)) {
        if (pressed) {
            view.InjectMouseDown(*engineButton);
        } else {
            view.InjectMouseUp(*engineButton);
        }
    }
}

} // namespace NexluminaBootStrapper
