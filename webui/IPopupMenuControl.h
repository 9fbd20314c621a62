#pragma once

#include "engine/WebKeyboardEvent.h"
#include "engine/WebPopupMenuInfo.h"
#include "engine/WebView.h"
#include "webui/IntRect.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// A drop-down list that the system shows for a page's select element over the page's view.
class IPopupMenuControl {
public:
    virtual ~IPopupMenuControl() = default;

    virtual void Show(Engine::WebView* parentView, const Engine::WebPopupMenuInfo& menu) = 0;
    // Once a frame: makes the list's view when the engine could not make it yet when shown.
    virtual void Update() = 0;
    virtual Engine::WebView* GetParentView() const = 0;
    // The view that shows the list; only its page may answer for the control.
    virtual Engine::WebView* GetPopupView() const = 0;
    // The number by which the control's page names it; never 0.
    virtual int32_t GetId() const = 0;
    // Where it lies in the parent view, in the parent's pixels.
    virtual IntRect GetRect() const = 0;
    // Draws it into the frame with the parent view at (offsetX, offsetY).
    virtual void Render(uint8_t* destination, int32_t width, int32_t height, int32_t offsetX, int32_t offsetY) = 0;
    // Input aimed at the parent view, in the parent's pixels.
    virtual void InjectMouseMove(int32_t x, int32_t y) = 0;
    virtual void InjectMouseButton(int32_t button, bool pressed) = 0;
    virtual void InjectMouseWheel(int32_t delta) = 0;
    virtual void InjectKeyboardEvent(const Engine::WebKeyboardEvent& event) = 0;
};

} // namespace NexluminaBootStrapper
