#pragma once

#include "engine/ProtocolJson.h"
#include "engine/WebKeyboardEvent.h"
#include "engine/WebView.h"

#include <cstdint>

namespace NexluminaBootStrapper::Engine {

// Input.dispatchKeyEvent parameters of a key event: key down becomes a raw key down, so that the
// character follows as its own event, as Windows delivers it.
Json KeyEventParameters(const WebKeyboardEvent& event);

// The protocol's modifier bits (alt 1, control 2, meta 4, shift 8) of the engine's.
int32_t ProtocolModifiers(int32_t engineModifiers);

const char* ProtocolButtonName(MouseButton button);
// The protocol's "buttons" bit of a held button.
int32_t ProtocolButtonBit(MouseButton button);

// Counts the presses of one button in quick succession at nearly the same place, as a double
// click counts: within half a second of the previous press and 4 pixels of it.
class ClickCounter {
public:
    // The click count of a press now.
    int32_t Press(MouseButton button, int32_t x, int32_t y, double now);
    // The count of the last press, for its release.
    int32_t Count() const { return count_; }

private:
    MouseButton button_ = MouseButton::Left;
    int32_t x_ = 0;
    int32_t y_ = 0;
    double time_ = 0;
    int32_t count_ = 0;
};

} // namespace NexluminaBootStrapper::Engine
