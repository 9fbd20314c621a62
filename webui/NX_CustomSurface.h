#pragma once

#include "engine/Surface.h"
#include "webui/IntRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace NexluminaBootStrapper {

// The pixels of one view as the engine paints them, and the area changed since the frame
// compositing last took it over.
class NX_CustomSurface final : public Engine::Surface {
public:
    // Starts all white: a view that has not painted yet counts as blank and is not composited.
    NX_CustomSurface(int32_t width, int32_t height);

    void Paint(const uint8_t* sourceBuffer, int32_t sourceRowSpan, const Engine::Rect& sourceRect,
               const Engine::Rect& destRect) override;
    void Scroll(int32_t dx, int32_t dy, const Engine::Rect& clipRect) override;

    const uint8_t* Pixels() const { return pixels_.data(); }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Every pixel white in its colours: nothing painted yet, or a page still blank. Read every
    // frame, so it is worked out once per change.
    bool IsBlank() const;

    bool HasDirty() const { return dirty_.IsNonEmpty(); }
    void AddDirty(const IntRect& rect) { dirty_.Union(rect); }
    void ClearDirty() { dirty_.Clear(); }
    const IntRect& GetDirtyRect() const { return dirty_; }

private:
    std::vector<uint8_t> pixels_;
    int32_t width_;
    int32_t height_;
    IntRect dirty_;
    mutable std::optional<bool> blank_;
};

// Makes the surface of every view of the core: the manager composites from these.
class NX_CustomSurfaceFactory final : public Engine::SurfaceFactory {
public:
    Engine::Surface* CreateSurface(Engine::WebView* view, int32_t width, int32_t height) override;
    void DestroySurface(Engine::Surface* surface) override;
};

} // namespace NexluminaBootStrapper
