#pragma once

#include "engine/WebView.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

class ScriptedWebCore;

// A view of the scripted engine: it records every call made on it as one line of text, answers
// with what the test set up, and delivers the notices and paints that the test raises in the
// core's next Update, in the order raised.
class ScriptedWebView final : public WebView,
                              public JSObjectHost,
                              public std::enable_shared_from_this<ScriptedWebView> {
public:
    ScriptedWebView(ScriptedWebCore& core, int32_t number, int32_t width, int32_t height);
    ~ScriptedWebView() override;

    void LoadURL(const WebURL& url) override;
    void Stop() override;
    bool IsLoading() const override { return loading_; }
    void GoBack() override;
    void GoForward() override;
    void Reload(bool ignoreCache) override;
    WebURL GetURL() const override { return url_; }
    void Resize(int32_t width, int32_t height) override;
    void SetTransparent(bool transparent) override;
    void SetZoom(int32_t percent) override;
    void PauseRendering() override;
    void ResumeRendering() override;
    Surface* GetSurface() const override { return surface_; }
    void Focus() override;
    void InjectMouseMove(int32_t x, int32_t y) override;
    void InjectMouseDown(MouseButton button) override;
    void InjectMouseUp(MouseButton button) override;
    void InjectMouseWheel(int32_t vertical, int32_t horizontal) override;
    void InjectKeyboardEvent(const WebKeyboardEvent& event) override;
    JSValue CreateGlobalJavascriptObject(const WebString& name) override;
    // Frame 1, with the origin of the view's address and the number of its document.
    CallingDocument TopLevelDocument() const override;
    // Runs only in the document that the view shows; in another, it records the script with "in
    // gone document <number>" and gives undefined.
    JSValue ExecuteJavascriptWithResult(const WebString& script, int64_t documentId) override;
    // Recorded as "ExecuteJavascript <script>", with " in gone document <number>" as above.
    void ExecuteJavascript(const WebString& script, int64_t documentId) override;
    // The object is the script result set for its name ("window" when the name is empty): a remote
    // object gets the call, recorded as "Invoke <its label>.<function> <arguments>"; anything else
    // is recorded as "CallJavascriptFunction <name>.<function> <arguments>: no object", and a gone
    // document as "CallJavascriptFunction <name>.<function> <arguments> in gone document <number>".
    void CallJavascriptFunction(const WebString& objectName, const WebString& functionName, const JSArray& arguments,
                                int64_t documentId) override;
    void DidChooseFiles(const WebStringArray& files) override;
    void DidSelectPopupMenuItem(int32_t itemIndex) override;
    void DidCancelPopupMenu() override;
    void Destroy() override;

    void SetRemoteProperty(uint32_t remoteId, const WebString& name, const JSValue& value) override;
    void SetRemoteCustomMethod(uint32_t remoteId, const WebString& name) override;
    void InvokeRemote(uint32_t remoteId, const WebString& method, const JSArray& arguments) override;
    void ReleaseRemote(uint32_t remoteId) override;

    // What the test reads.
    // 1 for the core's first view, then counting up.
    int32_t Number() const { return number_; }
    // Lines such as "LoadURL about:blank", "Resize 270 270", "InjectMouseDown 2",
    // "Invoke window.OnResult [\"ok\",1]"; script values are written as JSON.
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    const std::vector<WebKeyboardEvent>& KeyboardEvents() const { return keyboardEvents_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool IsTransparent() const { return transparent_; }
    bool IsPaused() const { return paused_; }
    bool IsDestroyed() const { return destroyed_; }
    // The remote id of the global object of that name; 0 when there is none.
    uint32_t GlobalObjectId(const WebString& name) const;

    // What the test sets. A load or a new address is another document at once.
    void SetLoading(bool loading) { loading_ = loading; }
    void SetURL(const WebURL& url);
    // The next count calls of CreateGlobalJavascriptObject give undefined.
    void FailGlobalObjectCreation(int32_t count) { globalObjectFailures_ = count; }
    void SetScriptResult(const WebString& script, const JSValue& value);
    // A remote object whose calls are recorded under the label.
    JSValue PageObject(const WebString& label);

    // Notices for the next Update.
    void RaiseBeginLoadingFrame(int64_t frameId, bool isMainFrame, const WebURL& url, bool isErrorPage);
    void RaiseFailLoadingFrame(int64_t frameId, bool isMainFrame, const WebURL& url, int32_t errorCode,
                               const WebString& errorDescription);
    void RaiseFinishLoadingFrame(int64_t frameId, bool isMainFrame, const WebURL& url);
    void RaiseDocumentReady(const WebURL& url);
    void RaiseChangeAddressBar(const WebURL& url);
    void RaiseChangeCursor(Cursor cursor);
    void RaiseChangeFocus(FocusedElementType focusedType);
    void RaiseAddConsoleMessage(const WebString& message, int32_t lineNumber, const WebString& source);
    void RaiseShowCreatedWebView(const WebURL& openerURL, const WebURL& targetURL, bool isPopup);
    void RaiseCrashed(TerminationStatus status);
    void RaiseShowFileChooser(const WebFileChooserInfo& info);
    void RaiseShowPopupMenu(const WebPopupMenuInfo& info);
    // A page's call of a custom method of a remote object, from the given document; without one,
    // from the view's top-level document at the address it has when the call is raised.
    void RaiseMethodCall(uint32_t remoteObjectId, const WebString& methodName, const JSArray& arguments,
                         const std::optional<CallingDocument>& document = std::nullopt);
    // The same for the global object of that name.
    void RaiseMethodCall(const WebString& objectName, const WebString& methodName, const JSArray& arguments,
                         const std::optional<CallingDocument>& document = std::nullopt);

    // Paints for the next Update. Before painting, the surface is made again when the view's size
    // is not the surface's.
    // The whole view: Width() * Height() * 4 bytes.
    void QueuePaint(std::vector<uint8_t> pixels);
    void QueuePaint(std::vector<uint8_t> buffer, int32_t rowSpan, const Rect& sourceRect, const Rect& destRect);
    void QueueScroll(int32_t dx, int32_t dy, const Rect& clipRect);

    // Called by the core's Update.
    void DeliverPending();
    // Called by the core when it ends.
    void ReleaseSurface();

private:
    void Record(std::string call);
    std::string Describe(const JSValue& value) const;
    std::string Label(uint32_t remoteId) const;
    // The value set for the script; undefined when none is.
    JSValue ScriptResult(const WebString& script) const;
    uint32_t NewRemoteObject(const WebString& label);
    Surface* SurfaceForPaint();
    void Queue(std::function<void()> delivery);
    // Queues a notice for whichever listener the getter gives at delivery.
    template <class Listener, class... Parameters, class... Arguments>
    void Raise(Listener* (WebView::*listener)() const, void (Listener::*notice)(WebView*, Parameters...),
               const Arguments&... arguments);

    ScriptedWebCore& core_;
    int32_t number_;
    int32_t width_;
    int32_t height_;
    int32_t surfaceWidth_ = 0;
    int32_t surfaceHeight_ = 0;
    Surface* surface_ = nullptr;
    bool loading_ = false;
    bool transparent_ = false;
    bool paused_ = false;
    bool destroyed_ = false;
    WebURL url_;
    int64_t document_ = 1;
    std::vector<std::string> calls_;
    std::vector<WebKeyboardEvent> keyboardEvents_;
    int32_t globalObjectFailures_ = 0;
    uint32_t lastRemoteId_ = 0;
    std::map<uint32_t, WebString> labels_;
    std::map<std::u16string, uint32_t> globalObjects_;
    std::vector<std::pair<WebString, JSValue>> scriptResults_;
    std::deque<std::function<void()>> pending_;
};

} // namespace NexluminaBootStrapper::Engine
