/*
 * Turns mouse and key input into DevTools Input commands. Each mouse command carries the pointer's
 * whole state, while callers pass just what changed, so the view remembers position, held buttons
 * and modifiers. Presses, releases and wheel turns use the position of the last move, so the move
 * has to come first.
 */
#include "engine/ChromiumWebView.h"

#include <algorithm>

namespace NexluminaBootStrapper::Engine {

// Every view runs with focus emulation, so each page takes its key events without a window focus.
void ChromiumWebView::Focus() {}

// Callers update heldButtons_ first: "button" is the one that changed, "buttons" the mask left
// after the change.
void ChromiumWebView::SendMouse(const char* type, MouseButton button, int32_t clickCount)
{
    Send("Input.dispatchMouseEvent", {{"type", type},
                                      {"x", mouseX_},
                                      {"y", mouseY_},
                                      {"modifiers", modifiers_},
                                      {"button", ProtocolButtonName(button)},
                                      {"buttons", heldButtons_},
                                      {"clickCount", clickCount},
                                      {"pointerType", "mouse"}});
}

void ChromiumWebView::InjectMouseMove(int32_t x, int32_t y)
{
    mouseX_ = x;
    mouseY_ = y;
    Json event = {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"modifiers", modifiers_}, {"buttons", heldButtons_},
                  {"pointerType", "mouse"}};
    // A move names one button but masks them all: with middle and right held, "button" is middle
    // and "buttons" has both bits.
    for (const MouseButton held : {MouseButton::Left, MouseButton::Middle, MouseButton::Right}) {
        if (heldButtons_ & ProtocolButtonBit(held)) {
            event["button"] = ProtocolButtonName(held);
            break;
        }
    }
    Send("Input.dispatchMouseEvent", std::move(event));
}

void ChromiumWebView::InjectMouseDown(MouseButton button)
{
    const int32_t count = clicks_.Press(button, mouseX_, mouseY_, core_.Now());
    heldButtons_ |= ProtocolButtonBit(button);
    SendMouse("mousePressed", button, count);
}

void ChromiumWebView::InjectMouseUp(MouseButton button)
{
    heldButtons_ &= ~ProtocolButtonBit(button);
    // A release repeats the count of its press, and is sent as at least 1 even when no press was
    // counted.
    SendMouse("mouseReleased", button, std::max(clicks_.Count(), 1));
}

void ChromiumWebView::InjectMouseWheel(int32_t vertical, int32_t horizontal)
{
    // The protocol scrolls down for a positive deltaY, so a vertical of 120 goes out as -120 and
    // scrolls up.
    Send("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                      {"x", mouseX_},
                                      {"y", mouseY_},
                                      {"modifiers", modifiers_},
                                      {"buttons", heldButtons_},
                                      {"deltaX", -horizontal},
                                      {"deltaY", -vertical},
                                      {"pointerType", "mouse"}});
}

void ChromiumWebView::InjectKeyboardEvent(const WebKeyboardEvent& event)
{
    // Kept for the mouse commands too, so a click made while a modifier key is down carries it.
    modifiers_ = ProtocolModifiers(event.modifiers);
    Send("Input.dispatchKeyEvent", KeyEventParameters(event));
}

} // namespace NexluminaBootStrapper::Engine
