#pragma once

#include <SFML/Window/Event.hpp>

#include <cstdint>
#include <variant>
#include <vector>

namespace NexluminaBootStrapper {

class WebBrowsersManager;

// The window's input in the web pages' terms: mouse buttons 0 left, 1 right, 2 middle; keys as
// the window messages 256 (down) and 257 (up) with a Windows virtual-key code, characters as
// message 258 with their UTF-16 unit.
namespace WindowInput {

struct CloseWindow {
    bool operator==(const CloseWindow&) const = default;
};
struct MouseMove {
    int32_t x;
    int32_t y;
    bool operator==(const MouseMove&) const = default;
};
struct MouseButton {
    int32_t button;
    bool pressed;
    bool operator==(const MouseButton&) const = default;
};
struct MouseWheel {
    int32_t delta;
    bool operator==(const MouseWheel&) const = default;
};
struct Keyboard {
    int32_t message;
    int32_t code;
    int32_t extra;
    bool operator==(const Keyboard&) const = default;
};

using Message = std::variant<CloseWindow, MouseMove, MouseButton, MouseWheel, Keyboard>;

} // namespace WindowInput

// The window library's mouse button as the pages number them; an unknown button is the left one.
int MapMouseButton(int button);
// The window library's key as a Windows virtual-key code; 0 for a key the pages are not given.
int MapKeyToVirtualKey(int keyCode);
// What one window event means for the pages (nothing, one message, or for the mouse leaving the
// window the release of the left and right buttons, so a drag does not stick).
std::vector<WindowInput::Message> TranslateWindowEvent(const sf::Event& event);
// Hands a message other than CloseWindow to the manager.
void InjectWindowInput(const WindowInput::Message& message, WebBrowsersManager& manager);

} // namespace NexluminaBootStrapper
