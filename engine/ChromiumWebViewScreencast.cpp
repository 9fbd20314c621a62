#include "engine/ChromiumWebView.h"

#include "base/DebugLog.h"
#include "engine/Base64.h"
#include "engine/PngDecoder.h"

#include <algorithm>
#include <cstring>

namespace NexluminaBootStrapper::Engine {
namespace {

// The smallest rectangle holding every pixel that differs between two images of one size.
Rect ChangedRect(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int32_t width, int32_t height)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    int32_t top = -1;
    int32_t bottom = -1;
    int32_t left = width;
    int32_t right = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = before.data() + y * rowBytes;
        const uint8_t* b = after.data() + y * rowBytes;
        if (std::memcmp(a, b, rowBytes) == 0) {
            continue;
        }
        if (top < 0) {
            top = y;
        }
        bottom = y;
        int32_t first = 0;
        while (first < left && std::memcmp(a + first * 4, b + first * 4, 4) == 0) {
            ++first;
        }
        int32_t last = width - 1;
        while (last > right && std::memcmp(a + last * 4, b + last * 4, 4) == 0) {
            --last;
        }
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) {
        return {};
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

} // namespace

void ChromiumWebView::Resize(int32_t width, int32_t height)
{
    width = ClampSide(width);
    height = ClampSide(height);
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    Send("Emulation.setDeviceMetricsOverride",
         {{"width", width_}, {"height", height_}, {"deviceScaleFactor", 1}, {"mobile", false}});
    // A page that does not change may send no frame of the new size; a fresh screencast starts
    // with one.
    if (!paused_) {
        Send("Page.stopScreencast", Json::object());
        StartScreencast();
    }
}

void ChromiumWebView::PauseRendering()
{
    if (!paused_) {
        paused_ = true;
        pendingFrame_.clear();
        AcknowledgeFrame();
        Send("Page.stopScreencast", Json::object());
    }
}

void ChromiumWebView::ResumeRendering()
{
    if (paused_) {
        paused_ = false;
        // Whoever shows the view again needs all of it, changed or not.
        shownPixels_.clear();
        StartScreencast();
    }
}

Json ChromiumWebView::ScreencastParameters()
{
    // One frame in flight: the next comes only once Update has taken this one. The browser keeps
    // the newest frame made meanwhile and sends it with the acknowledgement, so a page that stops
    // changing while a frame is in flight still shows its last state.
    return {{"format", "png"}, {"everyNthFrame", 1}, {"maxFramesInFlight", 1}, {"sendLastFrame", true}};
}

void ChromiumWebView::StartScreencast()
{
    Send("Page.startScreencast", ScreencastParameters());
}

void ChromiumWebView::OnScreencastFrame(const Json& params)
{
    // A frame is acknowledged when Update takes it, so that the browser makes no more frames than
    // the program shows; one it replaces, or one of a paused view, is let go at once.
    AcknowledgeFrame();
    const int64_t frame = IntField(params, "sessionId");
    if (paused_) {
        Send("Page.screencastFrameAck", {{"sessionId", frame}});
        return;
    }
    pendingFrame_ = StringField(params, "data");
    unacknowledgedFrame_ = frame;
}

void ChromiumWebView::AcknowledgeFrame()
{
    if (unacknowledgedFrame_) {
        Send("Page.screencastFrameAck", {{"sessionId", *unacknowledgedFrame_}});
        unacknowledgedFrame_.reset();
    }
}

void ChromiumWebView::PaintPendingFrame()
{
    AcknowledgeFrame();
    if (pendingFrame_.empty()) {
        return;
    }
    const std::string data = std::move(pendingFrame_);
    pendingFrame_.clear();
    const auto png = Base64Decode(data);
    BgraImage image;
    std::string error;
    if (!png || !DecodePremultipliedPng(*png, width_, height_, image, error)) {
        // Frames painted before the last resize reached the page have the old size.
        if (!png || !error.starts_with("frame of")) {
            DebugLog("ChromiumWebView: frame dropped: %s", png ? error.c_str() : "not base64");
        }
        return;
    }
    Rect changed{0, 0, width_, height_};
    if (!surface_ || surfaceWidth_ != width_ || surfaceHeight_ != height_) {
        ReleaseSurface();
        surface_ = core_.Factory().CreateSurface(this, width_, height_);
        surfaceWidth_ = width_;
        surfaceHeight_ = height_;
    } else if (shownPixels_.size() == image.pixels.size()) {
        changed = ChangedRect(shownPixels_, image.pixels, width_, height_);
    }
    if (surface_ && !changed.IsEmpty()) {
        surface_->Paint(image.pixels.data(), width_ * 4, changed, changed);
    }
    shownPixels_ = std::move(image.pixels);
}

void ChromiumWebView::ReleaseSurface()
{
    if (surface_) {
        core_.Factory().DestroySurface(surface_);
        surface_ = nullptr;
    }
}

} // namespace NexluminaBootStrapper::Engine
