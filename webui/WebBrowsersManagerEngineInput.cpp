// Window input: the browser and view that take each event, the browsers' shortcut keys, and the
// popup menu that takes the input of the view it is open over.

#include "webui/MouseButtons.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

// Takes window events to a browser chosen by FindInputTarget, and delivers events addressed to a
// view index to that view's popup or page. The keyboard methods ending in IntoView all meet in
// SendKeyboardEvent, which tries the browser's shortcut keys before the popup and the page. Three
// pieces of state steer this: modifiers_, which InjectKeyboardEvent keeps current,
// elementFocused_, which decides whether Backspace may reach a page, and the cursor code stored
// with each view. The boolean results tell the caller whether the event was taken.
constexpr int32_t kBackspace = 8;
constexpr int32_t kEscape = 27;

} // namespace

void WebBrowsersManagerEngine::SetCursorFromCode(int32_t cursor)
{
    if (!setCursor_) {
        return;
    }
    switch (static_cast<Engine::Cursor>(cursor)) {
    case Engine::Cursor::Pointer: setCursor_(WindowCursor::Arrow); break;
    case Engine::Cursor::Hand: setCursor_(WindowCursor::Hand); break;
    case Engine::Cursor::Progress: setCursor_(WindowCursor::Wait); break;
    // Other cursor codes leave the window's cursor as it is.
    default: break;
    }
}

bool WebBrowsersManagerEngine::InjectMouseMove(int32_t x, int32_t y)
{
    // The loop runs over a copy, so it stays valid even if the list of browsers changes during
    // UpdateMouseOver. Every browser learns the position before the target is looked up.
    for (WebBrowser* browser : std::vector<WebBrowser*>(Browsers())) {
        browser->UpdateMouseOver(x, y);
    }
    WebBrowser* target = FindInputTarget(true);
    if (!target) {
        // With no browser to take the mouse, the arrow replaces whatever cursor the last page
        // asked for.
        SetCursorFromCode(static_cast<int32_t>(Engine::Cursor::Pointer));
        return false;
    }
    if (const ViewData* data = FindView(target->GetMouseTargetViewIndex())) {
        SetCursorFromCode(data->cursor);
    }
    return target->InjectMouseMove(x, y);
}

bool WebBrowsersManagerEngine::InjectMouseButton(int32_t button, bool pressed)
{
    // Button 2 is turned away before a target is looked up, both pressed and released.
    // InjectMouseButtonIntoView has no such test.
    if (button == 2) {
        return false;
    }
    WebBrowser* target = FindInputTarget(true);
    return target && target->InjectMouseButton(button, pressed);
}

bool WebBrowsersManagerEngine::InjectMouseWheel(int32_t delta)
{
    WebBrowser* target = FindInputTarget(true);
    return target && target->InjectMouseWheel(delta);
}

bool WebBrowsersManagerEngine::InjectKeyboardEvent(int32_t message, int32_t wparam, int32_t lparam)
{
    // Tracked before any routing, so the modifier state stays right even for keys that no browser
    // takes.
    modifiers_.Track(message, wparam);
    // A browser's toggle and game-broadcaster keys reach it even when it is hidden or another
    // browser has the input.
    const std::vector<WebBrowser*>& browsers = Browsers();
    for (auto browser = browsers.rbegin(); browser != browsers.rend(); ++browser) {
        // Character messages are kept out because they carry a character code, not a key code: 116
        // is the letter t as a character but F5 as a virtual key. The reverse loop lets the last
        // registered browser win when two share a key.
        if ((message != CharMessage && (*browser)->GetToggleKey() == wparam) ||
            (message == SystemKeyDownMessage && (*browser)->GetGameBroadcasterKey() == wparam)) {
            return InjectKeyboardEventIntoView((*browser)->GetViewIndex(WebBrowser::ContentSlot), message, wparam,
                                               lparam);
        }
    }
    WebBrowser* target = FindInputTarget(false);
    return target && target->InjectKeyboardEvent(message, wparam, lparam);
}

WebBrowser* WebBrowsersManagerEngine::FindBrowserByToggleKey(int32_t key) const
{
    const std::vector<WebBrowser*>& browsers = Browsers();
    const auto found = std::find_if(browsers.rbegin(), browsers.rend(),
                                    [key](const WebBrowser* browser) { return browser->GetToggleKey() == key; });
    return found == browsers.rend() ? nullptr : *found;
}

bool WebBrowsersManagerEngine::InjectKeyMessage(int32_t message, int32_t key, int32_t lparam)
{
    // Here the input target comes first and toggle keys count only without one, the opposite of
    // InjectKeyboardEvent.
    if (WebBrowser* target = FindInputTarget(false)) {
        return target->InjectKeyMessage(message, key, lparam);
    }
    if (message == CharMessage) {
        return false;
    }
    WebBrowser* browser = FindBrowserByToggleKey(key);
    // The lparam travels on as the event's modifiers, so modifiers_ plays no part on this path.
    return browser && InjectCharIntoView(browser->GetViewIndex(WebBrowser::ContentSlot), message, key, lparam);
}

bool WebBrowsersManagerEngine::InjectCharMessage(int32_t message, char16_t character)
{
    if (WebBrowser* target = FindInputTarget(false)) {
        return target->InjectCharMessage(message, character);
    }
    if (message == CharMessage) {
        return false;
    }
    // Toggle keys are virtual keys, so the character is translated before the comparison, and the
    // translated key is also what the view receives.
    const int32_t key = MacKeyCodeToVirtualKey(character);
    WebBrowser* browser = FindBrowserByToggleKey(key);
    return browser && InjectKeyboardEventIntoView(browser->GetViewIndex(WebBrowser::ContentSlot), message, key, 1);
}

bool WebBrowsersManagerEngine::InjectMouseMoveIntoView(int32_t view, int32_t x, int32_t y)
{
    const ViewData* data = FindView(view);
    if (!data) {
        return true;
    }
    if (IPopupMenuControl* popup = NewestPopup(data->webView)) {
        popup->InjectMouseMove(x, y);
    } else {
        // Unlike a button or the wheel, a move does not give the page the focus.
        data->webView->InjectMouseMove(x, y);
    }
    return true;
}

bool WebBrowsersManagerEngine::InjectMouseButtonIntoView(int32_t view, int32_t button, bool pressed)
{
    const ViewData* data = FindView(view);
    if (!data) {
        return false;
    }
    // While a popup is open it takes the button in place of the page, which is not focused either.
    // Only the newest popup of the view is asked.
    if (IPopupMenuControl* popup = NewestPopup(data->webView)) {
        popup->InjectMouseButton(button, pressed);
        return true;
    }
    data->webView->Focus();
    // The qualified name reaches the free function; a plain call would find the member function of
    // the same name instead.
    NexluminaBootStrapper::InjectMouseButton(*data->webView, button, pressed);
    return true;
}

bool WebBrowsersManagerEngine::InjectMouseWheelIntoView(int32_t view, int32_t delta)
{
    const ViewData* data = FindView(view);
    if (!data) {
        return false;
    }
    if (IPopupMenuControl* popup = NewestPopup(data->webView)) {
        popup->InjectMouseWheel(delta);
        return true;
    }
    data->webView->Focus();
    data->webView->InjectMouseWheel(delta, 0);
    return true;
}

bool WebBrowsersManagerEngine::InjectKeyboardEventIntoView(int32_t view, int32_t message, int32_t wparam,
                                                           int32_t lparam)
{
    // The event carries the modifiers tracked so far, whereas InjectCharIntoView uses those its
    // caller passes.
    return SendKeyboardEvent(view, MakeWebKeyboardEvent(message, wparam, lparam, modifiers_.Modifiers()));
}

bool WebBrowsersManagerEngine::InjectCharIntoView(int32_t view, int32_t type, int32_t code, int32_t modifiers)
{
    return SendKeyboardEvent(view, MakeWebKeyboardEventFromCode(type, code, modifiers));
}

bool WebBrowsersManagerEngine::InjectKeyIntoView(int32_t view, int32_t message, int32_t key)
{
    // For a character message the key is already the character and goes through unchanged; other
    // messages need a virtual key.
    return InjectKeyboardEventIntoView(view, message, message == CharMessage ? key : MacKeyCodeToVirtualKey(key), 1);
}

bool WebBrowsersManagerEngine::SendKeyboardEvent(int32_t view, const Engine::WebKeyboardEvent& event)
{
    WebBrowser* browser = FindBrowserByViewIndex(view);
    if (!browser) {
        return false;
    }
    const int32_t key = event.virtualKeyCode;
    // Shortcuts act on key-down alone; key-up and character events go on to the popup or page. The
    // first match wins, so if one key were both close and reload key, it would close a loaded page
    // and reload one not yet loaded. These tests need only a browser for the index, not a view
    // that has been made.
    if (event.type == Engine::WebKeyboardEvent::Type::KeyDown) {
        // As this precedes the popup test, Escape closes a browser with a navigation bar even
        // while a popup is open.
        if (browser->HasNavigationBar() && key == kEscape) {
            browser->CloseByUser();
            return true;
        }
        if (key == browser->GetGameBroadcasterKey()) {
            FireGameBroadcasterKBButton(browser);
            return true;
        }
        if (browser->IsPageLoaded() && key == browser->GetCloseKey()) {
            FireCloseKBButton(browser);
            return true;
        }
        // A reload key of 0 never matches, so an event without a key code cannot start a reload.
        if (key != 0 && key == browser->GetReloadKey()) {
            // The notice goes out before the reload begins.
            FireReloadKBButton(browser);
            browser->Reload();
            return true;
        }
        if (key == browser->GetToggleKey()) {
            FireTriggerKBButton(browser);
            return true;
        }
    }
    const ViewData* data = FindView(view);
    if (!data) {
        return false;
    }
    // A popup receives Backspace too, since the focus test applies only to the page.
    if (IPopupMenuControl* popup = NewestPopup(data->webView)) {
        popup->InjectKeyboardEvent(event);
    } else if (key != kBackspace || elementFocused_) {
        // Without a focused field Backspace would take the page back in its history.
        data->webView->Focus();
        data->webView->InjectKeyboardEvent(event);
    }
    // A Backspace held back from the page still counts as handled.
    return true;
}

} // namespace NexluminaBootStrapper
