#pragma once

#include <cstdint>

namespace NexluminaBootStrapper {

// The composited frame as RenderFrame reports it. The pixels stay the manager's: 4 bytes each in
// the order blue, green, red, alpha (alpha not premultiplied), rows top to bottom without padding.
// The dirty rectangle is the part changed since the last report, inside the frame; all 0 when
// nothing changed.
struct FrameInfo {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 4;
    int32_t dirtyX = 0;
    int32_t dirtyY = 0;
    int32_t dirtyWidth = 0;
    int32_t dirtyHeight = 0;
};

} // namespace NexluminaBootStrapper
