#pragma once

#include <cstdint>

namespace NexluminaBootStrapper::Engine {

// One key event for a view, in the form of the Windows keyboard messages the launcher receives:
// key down and key up carry a virtual-key code, a character event carries the character.
struct WebKeyboardEvent {
    enum class Type : int32_t { KeyDown = 0, KeyUp = 1, Char = 2 };

    // Bits of modifiers.
    static constexpr int32_t ShiftKey = 1;
    static constexpr int32_t ControlKey = 2;
    static constexpr int32_t AltKey = 4;
    static constexpr int32_t MetaKey = 8;
    static constexpr int32_t IsKeypad = 16;
    static constexpr int32_t IsAutoRepeat = 32;

    Type type = Type::KeyDown;
    int32_t modifiers = 0;
    int32_t virtualKeyCode = 0;
    int32_t nativeKeyCode = 0;
    char keyIdentifier[20] = {};
    // Up to four UTF-16 units, NUL after the last.
    char16_t text[4] = {};
    char16_t unmodifiedText[4] = {};
    bool isSystemKey = false;
};

} // namespace NexluminaBootStrapper::Engine
