#include "webui/NX_CustomSurface.h"

#include <algorithm>

namespace NexluminaBootStrapper {

NX_CustomSurface::NX_CustomSurface(int32_t width, int32_t height)
    : pixels_(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4, 0xFF),
      width_(std::max(width, 0)), height_(std::max(height, 0))
{
}

bool NX_CustomSurface::IsBlank() const
{
    if (!blank_) {
        blank_ = true;
        for (std::size_t i = 0; i < pixels_.size(); i += 4) {
            if (pixels_[i] != 255 || pixels_[i + 1] != 255 || pixels_[i + 2] != 255) {
                blank_ = false;
                break;
            }
        }
    }
    return *blank_;
}

void NX_CustomSurface::Paint(const uint8_t* sourceBuffer, int32_t sourceRowSpan, const Engine::Rect& sourceRect,
                             const Engine::Rect& destRect)
{
    blank_.reset();
    AddDirty(IntRect::FromEngineRect(destRect));
    CopyPixelRect(pixels_.data(), IntRect::FromEngineRect(destRect), width_, height_, sourceBuffer,
                  IntRect::FromEngineRect(sourceRect), sourceRowSpan / 4, sourceRect.y + sourceRect.height, false);
}

void NX_CustomSurface::Scroll(int32_t dx, int32_t dy, const Engine::Rect& clipRect)
{
    blank_.reset();
    const IntRect clip = IntRect::FromEngineRect(clipRect);
    AddDirty(clip);
    IntRect destination = clip;
    destination.Offset(std::max(dx, 0), std::max(dy, 0));
    destination.Intersect(clip);
    IntRect source = clip;
    source.Offset(dx < 0 ? -dx : 0, dy < 0 ? -dy : 0);
    source.Intersect(clip);
    CopyPixelRect(pixels_.data(), destination, width_, height_, pixels_.data(), source, width_, height_, dy > 0);
}

Engine::Surface* NX_CustomSurfaceFactory::CreateSurface(Engine::WebView*, int32_t width, int32_t height)
{
    return new NX_CustomSurface(width, height);
}

void NX_CustomSurfaceFactory::DestroySurface(Engine::Surface* surface) { delete surface; }

} // namespace NexluminaBootStrapper
