#pragma once

#include "engine/JSValue.h"
#include "engine/WebCore.h"
#include "webui/FileChooser.h"
#include "webui/IPopupMenuControl.h"
#include "webui/IntRect.h"
#include "webui/KeyboardTranslation.h"
#include "webui/UnmadeView.h"
#include "webui/ViewData.h"
#include "webui/WebBrowsersManager.h"
#include "webui/WindowCursor.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace NexluminaBootStrapper {

class HtmlPopupMenuControl;

// The manager over the web engine layer: it owns the engine's core, one off-screen view per view
// index, the popup menus open over them, the file dialogs, the listener through which the engine
// reports, and the window-sized frame into which the visible views are composited.
class WebBrowsersManagerEngine final : public WebBrowsersManager {
public:
    class EngineListener;

    // The one manager of the program; the engine's core is made with it when none exists.
    static std::unique_ptr<WebBrowsersManager> Create();
    // Makes the engine's core before the manager and lets it start its browser meanwhile.
    static void PrepareEngine();
    WebBrowsersManagerEngine();
    ~WebBrowsersManagerEngine() override;

    // Per frame: the closed file dialogs, the queued page calls, the engine's own work (notices
    // and paints), the views that wait for the browser being started, then the views whose size
    // changed.
    void Update() override;
    // Composites the visible browsers into the frame and reports what changed since the last call.
    void RenderFrame(FrameInfo& frame) override;
    // True while part of the frame is still to be composited, or a shown view has something new
    // to draw.
    bool IsBusy() const override;

    bool InjectMouseMove(int32_t x, int32_t y) override;
    bool InjectMouseButton(int32_t button, bool pressed) override;
    bool InjectMouseWheel(int32_t delta) override;
    bool InjectKeyboardEvent(int32_t message, int32_t wparam, int32_t lparam) override;
    bool InjectMouseMoveIntoView(int32_t view, int32_t x, int32_t y) override;
    bool InjectMouseButtonIntoView(int32_t view, int32_t button, bool pressed) override;
    bool InjectMouseWheelIntoView(int32_t view, int32_t delta) override;
    bool InjectKeyboardEventIntoView(int32_t view, int32_t message, int32_t wparam, int32_t lparam) override;
    bool InjectKeyMessage(int32_t message, int32_t key, int32_t lparam) override;
    bool InjectCharMessage(int32_t message, char16_t character) override;
    bool InjectCharIntoView(int32_t view, int32_t type, int32_t code, int32_t modifiers) override;
    bool InjectKeyIntoView(int32_t view, int32_t message, int32_t key) override;
    // The window shows the cursors that pages ask for through this; none until it is set.
    void SetWindowCursorSetter(WindowCursorSetter setter) { setCursor_ = std::move(setter); }

    // Sent without waiting, in the order called, as the script of a javascript: address is; a
    // browser that does not answer one by the engine's call time-out is given up.
    void CallJavaScriptFunction(int32_t view, const String& objectName, const String& functionName,
                                const JsonMemberList* arguments) override;
    // Only absolute http and https links are opened, by the desktop's browser.
    void OpenURLInSystemBrowser(const String& url) override;

    // A view that the engine does not make now keeps what is asked of it until it is made: while
    // the engine starts its browser it is made in a later frame, else when it is asked for
    // again.
    void ConstructView(int32_t view, float x, float y, float width, float height, bool transparent) override;
    void DestroyView(int32_t view) override;
    void SetViewSize(int32_t view, float x, float y, float width, float height) override;
    void AddToView(int32_t view) override;
    void RemoveFromView(int32_t view) override;
    // A "javascript:" address is not loaded: its script runs in the document that a page function
    // of the view would go to.
    void LoadURLIntoView(int32_t view, const String& url) override;
    String GetViewURL(int32_t view) const override;
    void LoadHTMLIntoView(int32_t view, const String& html) override;
    void ViewGoBack(int32_t view) override;
    void ViewGoForward(int32_t view) override;
    void ViewReload(int32_t view) override;
    void SetViewTransparent(int32_t view, bool transparent) override;
    // Also gives the view's pages the origin, as the property "trustedOrigin" of "nativeInterface".
    void SetViewTrustedOrigin(int32_t view, const String& origin) override;

    // Notices of the engine, from the listener. Of the page's own calls, "trace" writes to the log
    // only from a view's top-level document of its trusted origin.
    void OnMethodCall(Engine::WebView* webView, const Engine::WebString& name, const Engine::JSArray& arguments,
                      const Engine::CallingDocument& document);
    // The view committed another top-level document.
    void OnDocumentChanged(Engine::WebView* webView);
    void OnFinishLoading(Engine::WebView* webView, const std::string& url);
    void OnErrorLoading(Engine::WebView* webView);
    void OnFailedLoad(Engine::WebView* webView);
    void OnWebViewCrashed(Engine::WebView* webView);
    void OnCursorChanged(Engine::WebView* webView, int32_t cursor);
    void OnFocusChanged(bool elementFocused) { elementFocused_ = elementFocused; }
    void ShowFileChooser(Engine::WebView* webView, const String& defaultFileName);
    void ShowPopupMenu(Engine::WebView* webView, const Engine::WebPopupMenuInfo& menu);

    // Whether a view was asked for that the engine could not make (its browser would not start);
    // views that wait for the browser being started are not counted.
    bool HasUnmadeViews() const override;
    bool IsUnmadeView(int32_t view) const override;

    // For the file chooser: the view index of the entry that holds the web view.
    std::optional<int32_t> FindViewIndexByWebView(const Engine::WebView* webView) const;

protected:
    // Makes the frame the window's size, all 0 and all dirty, unless it has that size already.
    void OnScreenResized() override;

private:
    using PopupList = std::vector<std::unique_ptr<IPopupMenuControl>>;

    // Makes the view on the engine, and gives it what was asked of it; else keeps it unmade. The
    // operation names the caller in the log.
    bool Make(UnmadeView asked, const char* operation);
    void KeepUnmade(UnmadeView asked, bool waiting, const char* operation);
    void MakeWaitingViews();
    UnmadeView* FindUnmade(int32_t view);
    const UnmadeView* FindUnmade(int32_t view) const;
    // A call for a view that is not made is refused through the rate-limited log: true then.
    bool RefusedAsUnmade(const char* operation, int32_t view);
    // A call for a view without an entry.
    void LogMissingView(const char* operation, int32_t view);
    ViewData* FindView(int32_t view);
    const ViewData* FindView(int32_t view) const;
    ViewData* FindViewByWebView(const Engine::WebView* webView);
    struct PixelRect {
        int32_t x;
        int32_t y;
        int32_t width;
        int32_t height;
    };
    // Where the view lies in the window, with its current fractions.
    PixelRect ViewPixels(const ViewData& data) const;
    const PopupList* PopupsOf(const Engine::WebView* webView) const;
    IPopupMenuControl* NewestPopup(const Engine::WebView* webView) const;
    IPopupMenuControl* FindPopup(int32_t id, const Engine::WebView* popupView) const;
    void DestroyPopupMenu(IPopupMenuControl* popup);
    void DestroyPopupsOf(const Engine::WebView* webView);

    void AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void CollectChangedAreas();
    // Composites one view; true while it is not ready to be shown.
    bool Render(int32_t view, bool blend);
    void BlendInto(const uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y);

    bool SendKeyboardEvent(int32_t view, const Engine::WebKeyboardEvent& event);
    // The last registered browser whose toggle key is the key; null when none.
    WebBrowser* FindBrowserByToggleKey(int32_t key) const;
    void SetCursorFromCode(int32_t cursor);

    std::map<const Engine::WebView*, PopupList> popups_;
    std::unique_ptr<FileChooser> fileChooser_;
    std::vector<ViewData> views_;
    // Views the engine has not made, until made or destroyed; loads into those that do not wait
    // fail in the next Update.
    std::map<int32_t, UnmadeView> unmadeViews_;
    std::vector<int32_t> failedLoads_;
    // Counts the Updates: one a frame.
    uint64_t updates_ = 0;
    RateLimitedLog unmadeRefusals_;
    std::unordered_map<std::u16string, String> dataUrlCache_;
    std::unique_ptr<EngineListener> listener_;
    std::vector<uint8_t> frame_;
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;
    IntRect frameDirty_;
    bool elementFocused_ = false;
    KeyboardModifierState modifiers_;
    WindowCursorSetter setCursor_;
};

} // namespace NexluminaBootStrapper
