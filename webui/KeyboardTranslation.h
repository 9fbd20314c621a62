#pragma once

#include "engine/WebKeyboardEvent.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The Windows keyboard messages the launcher passes on.
enum KeyMessage : int32_t {
    KeyDownMessage = 256,
    KeyUpMessage = 257,
    CharMessage = 258,
    SystemKeyDownMessage = 260,
    SystemKeyUpMessage = 261,
    SystemCharMessage = 262,
    ImeCharMessage = 646,
};

// Which of shift, control and alt are held, as the key messages that reached the manager tell:
// the window reports each modifier key's presses and releases like any other key's.
class KeyboardModifierState {
public:
    void Track(int32_t message, int32_t key);
    // The engine's modifier bits of the held keys.
    int32_t Modifiers() const;

private:
    bool shift_ = false;
    bool control_ = false;
    bool alt_ = false;
};

// The engine's event of a keyboard message: wparam is the virtual-key code (the character of a
// character message), lparam carries the repeat count in its low 16 bits and the extended-key flag
// in bit 24; heldModifiers are the engine's bits of the held modifier keys.
Engine::WebKeyboardEvent MakeWebKeyboardEvent(int32_t message, int32_t wparam, int32_t lparam, int32_t heldModifiers);

// The engine's event of a key given as the event's type (0 key down, 1 key up, 2 character; other
// values leave the default), its code and the engine's modifier bits.
Engine::WebKeyboardEvent MakeWebKeyboardEventFromCode(int32_t type, int32_t code, int32_t modifiers);

// The virtual-key code of a macOS key code; -1 for a code that has none.
int32_t MacKeyCodeToVirtualKey(int32_t code);

} // namespace NexluminaBootStrapper
