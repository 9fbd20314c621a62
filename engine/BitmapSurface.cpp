/*
 * Keeps a picture in memory as four-byte pixels, row after row with no gap between rows. Painting
 * copies pixels in from a caller's buffer and scrolling moves those already there; both first cut
 * their target to the surface with Clip. The factory makes surfaces with new and ends them with
 * delete, so one it made goes back to DestroySurface.
 */
#include "engine/BitmapSurface.h"

#include <algorithm>
#include <cstring>

namespace NexluminaBootStrapper::Engine {

// A negative size becomes 0 before it is multiplied. The pixels start as zero bytes, and their
// count is taken from the two members, which must stay declared before pixels_.
BitmapSurface::BitmapSurface(int32_t width, int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0)
{
}

Rect BitmapSurface::Clip(const Rect& rect) const
{
    const int32_t left = std::clamp(rect.x, 0, width_);
    const int32_t top = std::clamp(rect.y, 0, height_);
    // Left is the lower limit here, so the width is never negative. On a surface 100 wide, x 90
    // with width 30 gives 90 to 100, and x 120 gives an empty rectangle at 100.
    const int32_t right = std::clamp(rect.x + std::max(rect.width, 0), left, width_);
    const int32_t bottom = std::clamp(rect.y + std::max(rect.height, 0), top, height_);
    return {left, top, right - left, bottom - top};
}

void BitmapSurface::Paint(const uint8_t* sourceBuffer, int32_t sourceRowSpan, const Rect& sourceRect,
                          const Rect& destRect)
{
    const Rect dest = Clip(destRect);
    const int32_t width = std::min(dest.width, sourceRect.width);
    const int32_t height = std::min(dest.height, sourceRect.height);
    if (width <= 0 || height <= 0 || sourceRect.x < 0 || sourceRect.y < 0) {
        return;
    }
    for (int32_t row = 0; row < height; ++row) {
        // The row span is in bytes and may be more than the rectangle's width. The caller must see
        // that the source rectangle lies within its buffer, as only negative origins are turned
        // away here.
        const uint8_t* from = sourceBuffer + static_cast<std::ptrdiff_t>(sourceRect.y + row) * sourceRowSpan +
                              static_cast<std::ptrdiff_t>(sourceRect.x) * 4;
        uint8_t* to = pixels_.data() + (static_cast<std::size_t>(dest.y + row) * width_ + dest.x) * 4;
        std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
    }
}

void BitmapSurface::Scroll(int32_t dx, int32_t dy, const Rect& clipRect)
{
    const Rect clip = Clip(clipRect);
    // Only what stays inside the clip moves: with a clip 10 wide and dx 3, columns 0 to 6 go to 3
    // to 9. Columns 0 to 2 keep their old pixels until they are painted.
    const int32_t width = clip.width - std::abs(dx);
    const int32_t height = clip.height - std::abs(dy);
    if (width <= 0 || height <= 0) {
        return;
    }
    const int32_t fromX = clip.x + std::max(-dx, 0);
    const int32_t toX = clip.x + std::max(dx, 0);
    const int32_t fromY = clip.y + std::max(-dy, 0);
    const int32_t toY = clip.y + std::max(dy, 0);
    auto moveRow = [&](int32_t row) {
        // In a sideways scroll the two ranges share a row and may overlap, which memcpy does not
        // allow.
        std::memmove(pixels_.data() + (static_cast<std::size_t>(toY + row) * width_ + toX) * 4,
                     pixels_.data() + (static_cast<std::size_t>(fromY + row) * width_ + fromX) * 4,
                     static_cast<std::size_t>(width) * 4);
    };
    // Rows moving down are copied from the bottom so that none is overwritten before it moves.
    if (dy > 0) {
        for (int32_t row = height - 1; row >= 0; --row) {
            moveRow(row);
        }
    } else {
        for (int32_t row = 0; row < height; ++row) {
            moveRow(row);
        }
    }
}

uint32_t BitmapSurface::PixelAt(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    const uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    // The bytes lie in memory as blue, green, red, alpha: 10 20 30 FF in hexadecimal reads as
    // 0xFF302010.
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

Surface* BitmapSurfaceFactory::CreateSurface(WebView*, int32_t width, int32_t height)
{
    return new BitmapSurface(width, height);
}

void BitmapSurfaceFactory::DestroySurface(Surface* surface) { delete surface; }

BitmapSurfaceFactory& BitmapSurfaceFactory::Default()
{
    static BitmapSurfaceFactory factory;
    return factory;
}

} // namespace NexluminaBootStrapper::Engine
