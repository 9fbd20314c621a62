#pragma once

#include <cstdint>
#include <functional>

namespace NexluminaBootStrapper {

// The window's mouse cursors that pages ask for, numbered as the system's cursors.
enum class WindowCursor : int32_t { Arrow = 32512, Hand = 32649, Wait = 32514 };

// How the window is told which cursor to show; the launcher's window supplies it.
using WindowCursorSetter = std::function<void(WindowCursor)>;

} // namespace NexluminaBootStrapper
