#pragma once

#include "engine/Surface.h"

#include <vector>

namespace NexluminaBootStrapper::Engine {

// A plain pixel surface: what views paint into when the core has no surface factory of the system's.
class BitmapSurface : public Surface {
public:
    BitmapSurface(int32_t width, int32_t height);

    void Paint(const uint8_t* sourceBuffer, int32_t sourceRowSpan, const Rect& sourceRect,
               const Rect& destRect) override;
    void Scroll(int32_t dx, int32_t dy, const Rect& clipRect) override;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const uint8_t* Pixels() const { return pixels_.data(); }
    // 0xAARRGGBB; 0 outside the surface.
    uint32_t PixelAt(int32_t x, int32_t y) const;

private:
    Rect Clip(const Rect& rect) const;

    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

class BitmapSurfaceFactory : public SurfaceFactory {
public:
    Surface* CreateSurface(WebView* view, int32_t width, int32_t height) override;
    void DestroySurface(Surface* surface) override;

    static BitmapSurfaceFactory& Default();
};

} // namespace NexluminaBootStrapper::Engine
