#pragma once

#include "base/RateLimitedLog.h"
#include "base/String.h"
#include "engine/BrowserBounds.h"
#include "json/JsonMemberList.h"
#include "webui/FrameInfo.h"
#include "webui/NativeCall.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace NexluminaBootStrapper {

class WebBrowser;

// The one owner of everything on screen that is a web page: the registry of browsers and their
// drawing order, the view indices that address every view, the native functions that pages call
// by name and the queue of their calls, and the choice of the browser that takes input. What
// needs the web engine is left to the implementation. Main thread only.
class WebBrowsersManager {
public:
    WebBrowsersManager();
    // Deletes every browser still registered.
    virtual ~WebBrowsersManager();
    WebBrowsersManager(const WebBrowsersManager&) = delete;
    WebBrowsersManager& operator=(const WebBrowsersManager&) = delete;

    // The manager that lives now; null when there is none.
    static WebBrowsersManager* GetInstance();
    static bool HasInstance();

    // Once per frame: runs the native calls that pages queued.
    virtual void Update();
    // The window's size in pixels; a 0 in either is ignored.
    void SetScreenSize(int32_t width, int32_t height);
    // Whether the next frame has something to draw.
    virtual bool IsBusy() const;
    // Whether a view was asked for that could not be made; such a view is made when it is asked
    // for again, once the engine can make it.
    virtual bool HasUnmadeViews() const { return false; }
    virtual bool IsUnmadeView(int32_t) const { return false; }
    // A user's retry while views could not be made: each browser that holds one asks for it again
    // (see WebBrowser::RetryUnmadeViews), which has the engine start its browser in a new series.
    void RetryUnmadeViews();
    // Composites the visible browsers and reports the frame.
    virtual void RenderFrame(FrameInfo& frame) = 0;
    int32_t GetScreenWidth() const { return screenWidth_; }
    int32_t GetScreenHeight() const { return screenHeight_; }
    // Window fractions and pixels; pixels are truncated toward zero.
    int32_t FractionToPixelsX(float fraction) const;
    int32_t FractionToPixelsY(float fraction) const;
    float PixelsToFractionX(int32_t pixels) const;
    float PixelsToFractionY(int32_t pixels) const;

    // Window input, in window pixels; buttons 0 left, 1 right, 2 middle; keys as the Windows
    // messages 256 (key down), 257 (key up) and 258 (character). True when a page took it.
    virtual bool InjectMouseMove(int32_t x, int32_t y) = 0;
    virtual bool InjectMouseButton(int32_t button, bool pressed) = 0;
    virtual bool InjectMouseWheel(int32_t delta) = 0;
    virtual bool InjectKeyboardEvent(int32_t message, int32_t wparam, int32_t lparam) = 0;
    // The same for one view, in its own pixels.
    virtual bool InjectMouseMoveIntoView(int32_t view, int32_t x, int32_t y) = 0;
    virtual bool InjectMouseButtonIntoView(int32_t view, int32_t button, bool pressed) = 0;
    virtual bool InjectMouseWheelIntoView(int32_t view, int32_t delta) = 0;
    virtual bool InjectKeyboardEventIntoView(int32_t view, int32_t message, int32_t wparam, int32_t lparam) = 0;
    // Keys by macOS key code: InjectKeyMessage passes the event's type, code and modifier bits on
    // as they are, InjectCharMessage a macOS key code that becomes the virtual key of a key message.
    virtual bool InjectKeyMessage(int32_t message, int32_t key, int32_t lparam);
    virtual bool InjectCharMessage(int32_t message, char16_t character);
    virtual bool InjectCharIntoView(int32_t view, int32_t type, int32_t code, int32_t modifiers);
    virtual bool InjectKeyIntoView(int32_t view, int32_t message, int32_t key);

    // The browsers, called by WebBrowser.
    void OnWebBrowserCreated(WebBrowser* browser);
    void OnWebBrowserDestroyed(WebBrowser* browser);
    // Puts the browser on top of the drawing, below the stays-on-top browsers unless it is one.
    void Show(WebBrowser* browser);
    void Hide(WebBrowser* browser);
    // Puts a visible browser's views back in its place in the drawing after it switched views.
    void RefreshBrowserViews(WebBrowser* browser);
    int32_t NewViewIndex();
    bool IsRegistered(const WebBrowser* browser) const;
    // The first registered browser that owns the view; null when none does.
    WebBrowser* FindBrowserByViewIndex(int32_t view) const;
    bool HasBrowserForView(int32_t view) const;
    // The topmost visible browser that accepts input (and, when asked, has the pointer over it).
    WebBrowser* FindInputTarget(bool requireMouseOver) const;
    bool HasInputTarget() const;
    bool HasVisibleBrowsers() const;
    void LoadURLIntoBrowser(WebBrowser* browser, const String& url);

    // Events of a browser, fired on its behalf.
    void FireGameBroadcasterKBButton(WebBrowser* browser);
    void FireCloseKBButton(WebBrowser* browser);
    void FireTriggerKBButton(WebBrowser* browser);
    void FireReloadKBButton(WebBrowser* browser);
    void FireFileChooserVisibilityChanged(WebBrowser* browser, bool visible);

    // Notices of a view, handed to the browser that owns it.
    void OnViewFinishedLoading(int32_t view);
    void OnViewFailedLoading(int32_t view);
    void OnViewConsoleMessage(int32_t view, const String& source, int32_t line, const String& message);
    void OnViewJavaScriptAlert(int32_t view, const String& url, const String& message);

    // Native functions. A binding of the same view, name (ignoring case) and callback is refused.
    bool Bind(int32_t view, const String& name, NativeFunction callback, void* owner);
    void UnbindOwner(void* owner);
    // The functions bound on a view that is gone go to the view that took its place, each with its
    // owner; one bound there already is not bound twice.
    void MoveBindings(int32_t from, int32_t to);
    // Queues a copy of the call with where it was made, unless AcceptsPageCall refuses it; the caller
    // keeps its list. A queued call is dropped when the view shows another document before it runs.
    void QueueNativeCall(int32_t view, const String& name, const JsonMemberList* parameters,
                         const NativeCallSource& source);
    // A page's call with the JSON text of its argument array, judged before the text is read.
    void OnNativeCallJSON(int32_t view, const String& name, const String& text, const NativeCallSource& source);
    // The longest JSON text of a page call's arguments, in characters: far more than any function
    // takes (addresses, sign-in texts, a notification's HTML). The engine's bounds make room for it.
    static constexpr std::size_t mostArgumentTextLength = Engine::BrowserBounds::callArgumentUnits.most;
    // The page calls that wait for the next frame.
    std::size_t QueuedNativeCallCount() const { return queue_.size(); }
    // The one origin whose documents may call the view's native functions, and whose messages the
    // bridge script in the view's pages takes; an empty origin is no document's.
    virtual void SetViewTrustedOrigin(int32_t view, const String& origin);
    // Calls a function of the view's page (of the global object when the object name is empty), in
    // the document that PageCallDocument names; here by loading a "javascript:" address of the call.
    virtual void CallJavaScriptFunction(int32_t view, const String& objectName, const String& functionName,
                                        const JsonMemberList* arguments);
    // A page's call written as an address: "js-call-", the function's name, "-" and the JSON text
    // of its arguments with quotes and blanks as "%22" and "%20", made by the document the source
    // names. False for any other address.
    bool HandleJsCallURL(int32_t view, const String& url, const NativeCallSource& source);
    // The style that browsers put into their pages for {STYLE-HTML}.
    static String GetTransparentStyleHtml();
    static String GetNativeBridgeScript();
    virtual void OpenURLInSystemBrowser(const String& url) = 0;

    // Views, as fractions of the window; a negative width makes a view as wide as it is high.
    virtual void ConstructView(int32_t view, float x, float y, float width, float height, bool transparent) = 0;
    virtual void DestroyView(int32_t view) = 0;
    virtual void SetViewSize(int32_t view, float x, float y, float width, float height) = 0;
    virtual void AddToView(int32_t view) = 0;
    virtual void RemoveFromView(int32_t view) = 0;
    virtual void LoadURLIntoView(int32_t view, const String& url) = 0;
    // The address of the page that the view shows now; empty for no such view.
    virtual String GetViewURL(int32_t view) const = 0;
    virtual void LoadHTMLIntoView(int32_t view, const String& html) = 0;
    virtual void ViewGoBack(int32_t view) = 0;
    virtual void ViewGoForward(int32_t view) = 0;
    virtual void ViewReload(int32_t view) = 0;
    virtual void SetViewTransparent(int32_t view, bool transparent) = 0;
    // Hooks with nothing to do here; a browser passes its content view and input flag to the first.
    virtual void Reserved1(int32_t view, bool flag);
    virtual void Reserved2();

protected:
    virtual void OnScreenResized() = 0;
    // The view shows another document: the calls that its pages made before are not run, and are
    // logged as refusals are.
    void DropNativeCalls(int32_t view);
    // Whether a page's call may reach the view: only from its top-level document; on a view with a
    // trusted origin only from a document of that origin, and on any other view only to a function
    // bound on it, unless the call needs the trusted origin; and only with the text of its
    // arguments within the bound. A refusal is logged, without the call's arguments, at most once a
    // second for each function and origin.
    bool AcceptsPageCall(int32_t view, const String& name, const NativeCallSource& source, bool needsTrustedOrigin,
                         std::size_t argumentTextLength);
    // Queues the call without judging it.
    void QueueNativeCallJSON(int32_t view, const String& name, const String& text, const NativeCallSource& source);
    // The document that a page function or script for the view goes to, given the top-level
    // document the view shows: the shown one, but while a call of the view's page runs only the
    // document that made it, and on a view with a trusted origin only a document of that origin.
    // Nothing, with a debug line naming what was meant for it and the origin shown (at most once a
    // second for each), when the shown document is not that one.
    std::optional<int64_t> PageCallDocument(int32_t view, const String& what, const NativeCallSource& shown);
    const std::vector<WebBrowser*>& Browsers() const { return browsers_; }
    const std::vector<WebBrowser*>& VisibleBrowsers() const { return visible_; }

private:
    // A page's call that runs now: its view and the document that made it.
    struct RunningCall {
        int32_t viewIndex;
        int64_t document;
    };

    // Whether the view has a function of that name (ignoring case), with that callback unless it is null.
    bool IsBound(int32_t view, const String& name, NativeFunction callback = nullptr) const;
    void Enqueue(int32_t view, const String& name, std::unique_ptr<JsonMemberList> parameters,
                 const NativeCallSource& source);
    void RunNativeCall(const NativeCallBinding& binding, const JsonMemberList* parameters);

    int32_t screenWidth_ = 1;
    int32_t screenHeight_ = 1;
    std::vector<WebBrowser*> browsers_;
    std::vector<WebBrowser*> visible_;
    std::vector<NativeCallBinding> bindings_;
    std::vector<NativeCall> queue_;
    std::map<int32_t, String> trustedOrigins_;
    std::optional<RunningCall> running_;
    RateLimitedLog refusals_;
    int32_t viewCount_ = 0;
};

} // namespace NexluminaBootStrapper
