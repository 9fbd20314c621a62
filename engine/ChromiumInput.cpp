/*
 * Translates the engine's key events, modifier flags and mouse buttons into the values that the
 * browser's DevTools protocol takes. A key event gets its shared fields first, then its type and
 * key: a character takes the key from its own text, a key going down or up from its virtual-key
 * code, by ranges and then by table. Click counting stands apart: it holds state, the last press,
 * against which the next one is measured.
 */
#include "engine/ChromiumInput.h"

#include <cstdlib>
#include <string>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr double kMultiClickSeconds = 0.5;
constexpr int32_t kMultiClickDistance = 4;

// Covers the keys that KeyValue's ranges leave over; an empty result means that the code has no
// name here.
std::string NamedKey(int32_t code)
{
    switch (code) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 12: return "Clear";
    case 13: return "Enter";
    case 16: return "Shift";
    case 17: return "Control";
    case 18: return "Alt";
    case 19: return "Pause";
    case 20: return "CapsLock";
    case 27: return "Escape";
    case 32: return " ";
    case 33: return "PageUp";
    case 34: return "PageDown";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "ArrowLeft";
    case 38: return "ArrowUp";
    case 39: return "ArrowRight";
    case 40: return "ArrowDown";
    case 45: return "Insert";
    case 46: return "Delete";
    case 91:
    case 92: return "Meta";
    case 93: return "ContextMenu";
    case 106: return "*";
    case 107: return "+";
    case 109: return "-";
    case 110: return ".";
    case 111: return "/";
    case 144: return "NumLock";
    case 145: return "ScrollLock";
    case 186: return ";";
    case 187: return "=";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "/";
    case 192: return "`";
    case 219: return "[";
    case 220: return "\\";
    case 221: return "]";
    case 222: return "'";
    default: return {};
    }
}

// The DOM key value of a virtual-key code on a US layout.
std::string KeyValue(int32_t code, bool shift)
{
    // Letter codes equal the ASCII capitals: 65 gives "a", or "A" with Shift.
    if (code >= 'A' && code <= 'Z') {
        return std::string(1, static_cast<char>(shift ? code : code - 'A' + 'a'));
    }
    if (code >= '0' && code <= '9') {
        return std::string(1, static_cast<char>(code));
    }
    // The keypad's digits: 96 gives "0", 105 gives "9".
    if (code >= 96 && code <= 105) {
        return std::string(1, static_cast<char>('0' + code - 96));
    }
    // Function keys: 112 gives "F1", 135 gives "F24".
    if (code >= 112 && code <= 135) {
        std::string name = "F";
        name += std::to_string(code - 111);
        return name;
    }
    std::string named = NamedKey(code);
    return named.empty() ? "Unidentified" : named;
}

std::u16string_view TextOf(const char16_t (&text)[4])
{
    // All four units may be text with no zero after them, so the length is bounded as well. The
    // view points into the caller's array and must not outlive it.
    std::size_t length = 0;
    while (length < 4 && text[length] != 0) {
        ++length;
    }
    return {text, length};
}

} // namespace

// Tests flag by flag, so the two sets of bits need not match: Control with Shift gives 2 | 8 = 10.
// Other engine flags are dropped; KeyEventParameters sends auto-repeat and keypad as fields of
// their own.
int32_t ProtocolModifiers(int32_t engineModifiers)
{
    int32_t modifiers = 0;
    if (engineModifiers & WebKeyboardEvent::AltKey) {
        modifiers |= 1;
    }
    if (engineModifiers & WebKeyboardEvent::ControlKey) {
        modifiers |= 2;
    }
    if (engineModifiers & WebKeyboardEvent::MetaKey) {
        modifiers |= 4;
    }
    if (engineModifiers & WebKeyboardEvent::ShiftKey) {
        modifiers |= 8;
    }
    return modifiers;
}

Json KeyEventParameters(const WebKeyboardEvent& event)
{
    Json parameters = {
        {"modifiers", ProtocolModifiers(event.modifiers)},
        {"windowsVirtualKeyCode", event.virtualKeyCode},
        {"nativeVirtualKeyCode", event.nativeKeyCode},
        {"autoRepeat", (event.modifiers & WebKeyboardEvent::IsAutoRepeat) != 0},
        {"isKeypad", (event.modifiers & WebKeyboardEvent::IsKeypad) != 0},
        {"isSystemKey", event.isSystemKey},
    };
    switch (event.type) {
    case WebKeyboardEvent::Type::Char: {
        const std::string text = ToUtf8(TextOf(event.text));
        parameters["type"] = "char";
        parameters["text"] = text;
        parameters["unmodifiedText"] = ToUtf8(TextOf(event.unmodifiedText));
        parameters["key"] = text;
        break;
    }
    case WebKeyboardEvent::Type::KeyUp:
        parameters["type"] = "keyUp";
        parameters["key"] = KeyValue(event.virtualKeyCode, (event.modifiers & WebKeyboardEvent::ShiftKey) != 0);
        break;
    case WebKeyboardEvent::Type::KeyDown:
        parameters["type"] = "rawKeyDown";
        parameters["key"] = KeyValue(event.virtualKeyCode, (event.modifiers & WebKeyboardEvent::ShiftKey) != 0);
        break;
    }
    return parameters;
}

const char* ProtocolButtonName(MouseButton button)
{
    switch (button) {
    case MouseButton::Left: return "left";
    case MouseButton::Middle: return "middle";
    case MouseButton::Right: return "right";
    }
    // Reached only by a value outside the three enumerators.
    return "none";
}

// Single bits, so that held buttons can be combined: left and right together are 3. Right comes
// before middle, as in the DOM's "buttons".
int32_t ProtocolButtonBit(MouseButton button)
{
    switch (button) {
    case MouseButton::Left: return 1;
    case MouseButton::Right: return 2;
    case MouseButton::Middle: return 4;
    }
    return 0;
}

int32_t ClickCounter::Press(MouseButton button, int32_t x, int32_t y, double now)
{
    // Both limits are inclusive, and the distance is taken on each axis from the previous press,
    // not the first: quick presses at x 10, 14 and 18 count 1, 2 and 3. The test of count_ keeps
    // the very first press from matching the initial zeros.
    const bool repeated = count_ > 0 && button == button_ && now - time_ <= kMultiClickSeconds &&
                          std::abs(x - x_) <= kMultiClickDistance && std::abs(y - y_) <= kMultiClickDistance;
    count_ = repeated ? count_ + 1 : 1;
    button_ = button;
    x_ = x;
    y_ = y;
    time_ = now;
    return count_;
}

} // namespace NexluminaBootStrapper::Engine
