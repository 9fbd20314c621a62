// The frame: the changed areas of the shown views, composited bottom up into one window-sized
// buffer, of which only the dirty rectangle is drawn again and reported.

#include "base/DebugLog.h"
#include "webui/NX_CustomSurface.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

// Builds the window picture in two steps: CollectChangedAreas moves the dirty areas of shown views
// from their surfaces into frameDirty_, in window coordinates, then Render copies or blends the
// visible browsers' views inside that rectangle into frame_. The order matters, because Render
// draws nothing while frameDirty_ is empty. RenderFrame clears that rectangle only when no view
// reported itself unready, so a view that is blank or has just changed size gets its area drawn in
// a later frame. SurfaceOf yields null for a missing web view or another kind of surface, and its
// callers test for that.
NX_CustomSurface* SurfaceOf(const ViewData& data)
{
    return data.webView ? dynamic_cast<NX_CustomSurface*>(data.webView->GetSurface()) : nullptr;
}

} // namespace

void WebBrowsersManagerEngine::OnScreenResized()
{
    const int32_t width = GetScreenWidth();
    const int32_t height = GetScreenHeight();
    if (!frame_.empty() && frameWidth_ == width && frameHeight_ == height) {
        return;
    }
    // Both factors are widened first, so the product is computed in size_t; 800 by 600 gives
    // 1,920,000 bytes. Nothing of the old picture survives, hence the whole window becomes dirty.
    frame_.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    frameWidth_ = width;
    frameHeight_ = height;
    frameDirty_.Set(0, 0, width, height);
}

bool WebBrowsersManagerEngine::IsBusy() const
{
    // An area left over from RenderFrame belongs to a view that was not ready, so another frame is
    // needed even if no surface reports a change.
    if (frameDirty_.IsNonEmpty()) {
        return true;
    }
    return std::any_of(views_.begin(), views_.end(), [](const ViewData& data) {
        const NX_CustomSurface* surface = SurfaceOf(data);
        return data.shown && surface && (data.needsRedraw || surface->HasDirty());
    });
}

void WebBrowsersManagerEngine::AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // IntRect takes edges here, not a size: x 10 and width 20 become left 10 and right 30. The
    // clipping that follows matters to BlendInto, which does not clip to the frame itself.
    frameDirty_.Union(IntRect(x, y, x + width, y + height));
    frameDirty_.ClipTo(0, 0, GetScreenWidth(), GetScreenHeight());
}

void WebBrowsersManagerEngine::CollectChangedAreas()
{
    for (ViewData& data : views_) {
        if (!data.shown) {
            continue;
        }
        NX_CustomSurface* surface = SurfaceOf(data);
        const PopupList* popups = PopupsOf(data.webView);
        const bool hasPopups = popups && !popups->empty();
        // An open popup makes its view count as changed in every frame, since nothing here asks
        // the popup whether it has changed.
        if (!data.needsRedraw && !hasPopups && (!surface || !surface->HasDirty())) {
            continue;
        }
        const PixelRect pixels = ViewPixels(data);
        if (!surface) {
            // With no surface to ask, the size last recorded by Render stands in, so the area the
            // view covered is composited again.
            AddDirtyRect(pixels.x, pixels.y, data.renderedWidth, data.renderedHeight);
            continue;
        }
        if (hasPopups) {
            for (const auto& popup : *popups) {
                // Popup rectangles join in the view's own coordinates, before the offset below: in
                // a view at 100, 50, a point at 10, 20 lands at 110, 70 in the window.
                surface->AddDirty(popup->GetRect());
            }
        }
        IntRect changed = surface->GetDirtyRect();
        changed.Offset(pixels.x, pixels.y);
        AddDirtyRect(changed.Left(), changed.Top(), changed.Width(), changed.Height());
        // The surface can forget its marks now, because frameDirty_ holds the area until it has
        // been drawn.
        surface->ClearDirty();
    }
}

void WebBrowsersManagerEngine::RenderFrame(FrameInfo& frame)
{
    CollectChangedAreas();
    bool notReady = false;
    const std::vector<WebBrowser*>& visible = VisibleBrowsers();
    for (std::size_t j = 0; j < visible.size(); ++j) {
        WebBrowser* browser = visible[j];
        if (browser->HasNavigationBar()) {
            // The |= calls Render whatever notReady already holds; a short-circuiting || would
            // leave later views undrawn once one was not ready.
            notReady |= Render(browser->GetViewIndex(WebBrowser::NavigationBarSlot), true);
        }
        // The bottom browser is copied as it is, alpha and all.
        notReady |= Render(browser->GetActiveViewIndex(), j > 0 && browser->IsContentTransparent());
        const ViewData* data = FindView(browser->GetActiveViewIndex());
        if (const PopupList* popups = data ? PopupsOf(data->webView) : nullptr) {
            const PixelRect pixels = ViewPixels(*data);
            // Popups are drawn after their view and before the next browser, so a browser higher
            // up covers them.
            for (const auto& popup : *popups) {
                popup->Render(frame_.data(), frameWidth_, frameHeight_, pixels.x, pixels.y);
            }
        }
    }
    // This points into frame_ and is no copy, so it must be fetched again after a resize, which
    // may reallocate the buffer.
    frame.pixels = frame_.data();
    frame.width = GetScreenWidth();
    frame.height = GetScreenHeight();
    frame.bytesPerPixel = 4;
    frame.dirtyX = frameDirty_.Left();
    frame.dirtyY = frameDirty_.Top();
    frame.dirtyWidth = frameDirty_.Width();
    frame.dirtyHeight = frameDirty_.Height();
    // A view that was not ready has its area composited again next frame.
    if (!notReady) {
        frameDirty_.Clear();
    }
}

bool WebBrowsersManagerEngine::Render(int32_t view, bool blend)
{
    ViewData* data = FindView(view);
    if (!data) {
        // A view not made yet draws nothing; once made, it marks its area.
        if (!FindUnmade(view)) {
            DebugLog("WebBrowsersManagerEngine::Render called for a non-existing ViewData entry!");
        }
        return false;
    }
    const NX_CustomSurface* surface = SurfaceOf(*data);
    if (!surface || surface->Width() < 1 || surface->Height() < 1 || surface->Width() > frameWidth_ ||
        surface->Height() > frameHeight_) {
        return true;
    }
    // A new size costs one frame: with 0 by 0 recorded and a surface of 400 by 300, this call only
    // records the size and returns true. The next call finds the sizes equal and draws, unless the
    // surface is blank.
    const bool sizeChanged = data->renderedWidth != surface->Width() || data->renderedHeight != surface->Height();
    const bool blank = surface->IsBlank();
    const PixelRect pixels = ViewPixels(*data);
    if (!sizeChanged && !blank && frameDirty_.IsNonEmpty()) {
        if (blend) {
            BlendInto(surface->Pixels(), surface->Width(), surface->Height(), pixels.x, pixels.y);
        } else {
            // For a view at 100, 50 sized 400 by 300 and a dirty area from 80, 40 to 200, 150, the
            // destination runs from 100, 50 to 200, 150 and the source from 0, 0 to 100, 100.
            IntRect destination = frameDirty_;
            destination.ClipTo(pixels.x, pixels.y, surface->Width(), surface->Height());
            destination.ClipTo(0, 0, frameWidth_, frameHeight_);
            IntRect source = destination;
            source.Offset(-pixels.x, -pixels.y);
            source.ClipTo(0, 0, surface->Width(), surface->Height());
            CopyPixelRect(frame_.data(), destination, frameWidth_, frameHeight_, surface->Pixels(), source,
                          surface->Width(), surface->Height(), false);
        }
    }
    data->needsRedraw = sizeChanged || blank;
    data->renderedWidth = surface->Width();
    data->renderedHeight = surface->Height();
    return data->needsRedraw;
}

// Mixes with the colours already in frame_, so whatever lies beneath must have been drawn earlier
// in the same pass.
void WebBrowsersManagerEngine::BlendInto(const uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y)
{
    IntRect area = frameDirty_;
    area.ClipTo(x, y, width, height);
    for (int32_t row = area.Top(); row < area.Bottom(); ++row) {
        uint8_t* target = frame_.data() + (std::size_t(row) * std::size_t(frameWidth_) + std::size_t(area.Left())) * 4;
        const uint8_t* source =
            pixels + (std::size_t(row - y) * std::size_t(width) + std::size_t(area.Left() - x)) * 4;
        for (int32_t column = area.Left(); column < area.Right(); ++column, target += 4, source += 4) {
            // The fourth byte is the alpha. With alpha 128, a source value of 200 over 100 gives
            // about 150.2, stored as 150 because the cast drops the fraction.
            const float alpha = source[3] / 255.0f;
            for (int32_t channel = 0; channel < 3; ++channel) {
                target[channel] = static_cast<uint8_t>(source[channel] * alpha + target[channel] * (1 - alpha));
            }
            // The larger alpha wins, so blending never makes an opaque pixel of the frame
            // transparent.
            target[3] = std::max(target[3], source[3]);
        }
    }
}

} // namespace NexluminaBootStrapper
