#pragma once

#include <cstdint>

namespace NexluminaBootStrapper::Engine {

class WebView;

// A rectangle in pixels as the engine gives it.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const Rect& other) const = default;
};

// Where the engine paints a view. Pixels are 4 bytes in the order blue, green, red, alpha, with
// alpha not premultiplied; rows run top to bottom.
class Surface {
public:
    virtual ~Surface() = default;
    // Copies sourceRect of the source buffer (rows of sourceRowSpan bytes) to destRect of the surface.
    virtual void Paint(const uint8_t* sourceBuffer, int32_t sourceRowSpan, const Rect& sourceRect,
                       const Rect& destRect) = 0;
    // Moves the pixels inside clipRect by (dx, dy).
    virtual void Scroll(int32_t dx, int32_t dy, const Rect& clipRect) = 0;
};

// Makes the surfaces of every view of a core; a view's surface is made with the view's size and
// made again when the view paints at another size.
class SurfaceFactory {
public:
    virtual ~SurfaceFactory() = default;
    virtual Surface* CreateSurface(WebView* view, int32_t width, int32_t height) = 0;
    virtual void DestroySurface(Surface* surface) = 0;
};

} // namespace NexluminaBootStrapper::Engine
