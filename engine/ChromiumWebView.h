#pragma once

#include "engine/ChromiumInput.h"
#include "engine/ChromiumWebCore.h"
#include "engine/PageShare.h"
#include "engine/ProtocolJson.h"
#include "engine/WebView.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// One browser target, attached on its own protocol session. Frames come from the target's
// screencast; what the protocol does not report comes from the page helper script through the
// view's binding. Its concerns stand in files of their own: the view, its navigation and the
// frames of its page (ChromiumWebView.cpp), the protocol's events (ChromiumWebViewEvents.cpp),
// input (ChromiumWebViewInput.cpp), the script bridge of global and remote objects, page calls
// and script contexts (ChromiumWebViewScriptBridge.cpp), and the screencast, whose frames are
// painted on its surface as far as they changed (ChromiumWebViewScreencast.cpp).
class ChromiumWebView final : public WebView,
                              public JSObjectHost,
                              public std::enable_shared_from_this<ChromiumWebView> {
public:
    ChromiumWebView(ChromiumWebCore& core, std::string targetId, std::string sessionId, int32_t width,
                    int32_t height);
    ~ChromiumWebView() override;

    // Asks for what the view needs of its target without waiting: navigations wait, across
    // frames, until the browser has set the view up and taken its configuration, so that views
    // made together start their pages together.
    void SetUp();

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
    CallingDocument TopLevelDocument() const override { return Caller(mainContextId_); }
    JSValue ExecuteJavascriptWithResult(const WebString& script, int64_t documentId) override;
    void ExecuteJavascript(const WebString& script, int64_t documentId) override;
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

    // For the core.
    const std::string& SessionId() const { return sessionId_; }
    const std::string& TargetId() const { return targetId_; }
    uint64_t Generation() const { return generation_; }
    bool IsDestroyed() const { return destroyed_; }
    // The view's target is gone: nothing more is sent to it.
    bool HasEnded() const { return ended_; }
    void HandleEvent(const std::string& method, const Json& params);
    // A page's dialog holds its scripts, and so every call that waits for them: it is answered as
    // soon as its word is read, also while a call waits; the event is handled in its turn after.
    void AnswerScriptDialog(const Json& params);
    // Hands the newest frame that arrived to the surface, as far as it changed.
    void PaintPendingFrame();
    void StartScreencast();
    static Json ScreencastParameters();
    // Counts a message of the view's page (not an answer, nor a frame of its screencast) before it
    // is parsed; false when it is dropped: the page has been stopped, or is stopped now because it
    // sends more than its share (see PageShare).
    bool TakesPageMessage(std::size_t bytes, double now);
    bool IsPageStopped() const { return pageStopped_; }
    // The failed load of a page that was stopped, once.
    void NotifyStopped();

    // Per frame: takes the set-up's and the configuration's answers once they have come, gives
    // the pages the global objects and zoom as they are now when they changed, and then navigates
    // as was asked meanwhile.
    void Advance();
    // The view's target is gone; the first reason given is the one its crash notice tells.
    void MarkEnded(TerminationStatus status);
    // The crash notice of a view that has ended, once.
    void NotifyEnded();
    void MarkDestroyed() { destroyed_ = true; }
    void ReleaseSurface();
    // How many frames and script contexts of its page the view keeps track of.
    std::size_t TrackedFrameCount() const;
    std::size_t TrackedContextCount() const { return contexts_.size(); }

private:
    struct GlobalObject {
        WebString name;
        uint32_t id = 0;
        std::vector<WebString> methods;
        std::vector<std::pair<WebString, JSValue>> properties;
    };
    // A document's script context: the frame it belongs to, its origin as the browser reports it,
    // the view's number for its document and the browser's id of it that no other process reuses.
    struct ScriptContext {
        std::string frameId;
        std::string origin;
        int64_t document = 0;
        std::string uniqueId;
    };
    // A document too large for a data URL, served from memory under a stand-in address.
    struct LargeDocument {
        std::string address;
        WebURL original;
        std::string mediaType;
        std::string base64Body;
    };

    static constexpr int32_t largestViewSide = 16384;
    static int32_t ClampSide(int32_t side) { return std::clamp(side, 1, largestViewSide); }

    // The view and its navigation.
    bool IsLive() const;
    // Whether the browser has answered the set-up and the configuration sent so far.
    bool IsReady() const { return !setUp_ && !configuring_ && !configurationChanged_; }
    // Runs the navigation now when the view is ready, else once it is; a navigation asked for
    // later takes its place, while a reload or a step in the history leaves a waiting one be.
    enum class Step { Navigation, Other };
    void WhenReady(Step step, std::function<void()> navigation);
    void TakeSetUp();
    void Send(const char* method, Json params, ChromiumWebCore::ReplyHandler onReply = {});
    void Navigate(const WebURL& url);
    void NavigateInHistory(int32_t step);
    void AskNavigationHistory(int32_t step);
    void OnNavigated(uint64_t navigation, const Json& reply);
    // Ends the page that floods: its document is left for a blank one and its script contexts
    // forgotten, so that nothing more is sent to it, and what it sent is dropped until the browser
    // has left it; the blank page is told of to no listener until the view is navigated again.
    void StopPage(const std::string& why);
    // Messages of the view's page are taken again, counted from a new second.
    void ResumePage();
    // A navigation asked for takes the view's page up again.
    void TakeUpPage();
    void OnRequestPaused(const Json& params);
    // The frames of its page.
    int64_t FrameNumber(const std::string& frameId);
    void ForgetFrame(const std::string& frameId);
    WebURL ReportedURL(const std::string& address) const;
    void OnFrameNavigated(const Json& params);
    void OnFrameStoppedLoading(const Json& params);
    void OnFrameDetached(const Json& params);

    // The protocol's events that no other concern takes.
    void OnConsoleCall(const Json& params);
    void OnScriptDialog(const Json& params);

    // Input.
    void SendMouse(const char* type, MouseButton button, int32_t clickCount);

    // The script bridge.
    // The main frame's current context while it holds the document of that number.
    std::optional<int64_t> ContextOfDocument(int64_t documentId) const;
    // Sends without waiting; an error that the page's script throws is told as its console message.
    void SendReportingErrors(const char* method, Json params);
    void CallInMainFrame(const char* function, Json arguments);
    // Names the context in a command's parameters the way the browser never takes for another:
    // by its unique id when it reported one.
    void AddContext(Json& params, int64_t contextId, const char* idName) const;
    void ReportScriptError(const Json& reply);
    Json CallArgument(const JSValue& value) const;
    JSValue FromRemoteObject(const Json& object);
    GlobalObject* FindGlobal(uint32_t remoteId);
    Json Configuration() const;
    // Sends the global objects and zoom as they are now, when they changed, without waiting.
    void FlushConfiguration();
    void TakeConfiguration();
    // The document of a script context, judged now: only the main frame's current default
    // context is the view's top-level document.
    CallingDocument Caller(int64_t contextId) const;
    void OnExecutionContextCreated(const Json& params);
    void OnExecutionContextDestroyed(const Json& params);
    void OnBindingCalled(const Json& params);
    void OnPageCall(const Json& message, const CallingDocument& caller);
    void OnPagePopup(const Json& message);

    // The screencast.
    void OnScreencastFrame(const Json& params);
    void AcknowledgeFrame();

    ChromiumWebCore& core_;
    const std::string targetId_;
    const std::string sessionId_;
    const uint64_t generation_;
    int32_t width_;
    int32_t height_;
    std::optional<ChromiumWebCore::PostedCalls> setUp_;
    std::optional<ChromiumWebCore::PostedCalls> configuring_;
    std::function<void()> waitingNavigation_;
    Step waitingStep_ = Step::Other;
    bool destroyed_ = false;
    bool ended_ = false;
    TerminationStatus endStatus_ = TerminationStatus::Abnormal;
    bool endNoticed_ = false;

    // Navigation and the page's frames.
    bool loading_ = false;
    bool navigationPending_ = false;
    // Counts the navigations asked for: an answer tells which one it is for.
    uint64_t navigation_ = 0;
    PageShare pageShare_;
    bool pageStopped_ = false;
    bool leftForBlank_ = false;
    bool stopNoticeDue_ = false;
    WebURL url_;
    std::string mainFrameId_;
    bool mainFrameIsErrorPage_ = false;
    // Frames are numbered in the order they are first seen; a detached frame's entries go.
    std::map<std::string, int64_t> frameNumbers_;
    std::map<std::string, WebURL> frameURLs_;
    int64_t lastFrameNumber_ = 0;
    std::optional<LargeDocument> largeDocument_;
    int32_t largeDocumentCount_ = 0;
    int64_t fileChooserNode_ = 0;

    // Input.
    int32_t mouseX_ = 0;
    int32_t mouseY_ = 0;
    int32_t heldButtons_ = 0;
    int32_t modifiers_ = 0;
    ClickCounter clicks_;

    // The script bridge.
    int64_t mainContextId_ = 0;
    std::map<int64_t, ScriptContext> contexts_;
    int64_t lastDocument_ = 0;
    std::vector<GlobalObject> globals_;
    std::map<uint32_t, std::string> pageObjects_;
    uint32_t lastRemoteId_ = 0;
    int32_t zoom_ = 100;
    bool configurationChanged_ = false;
    std::string configurationScriptId_;

    // The screencast.
    Surface* surface_ = nullptr;
    int32_t surfaceWidth_ = 0;
    int32_t surfaceHeight_ = 0;
    std::vector<uint8_t> shownPixels_;
    std::string pendingFrame_;
    std::optional<int64_t> unacknowledgedFrame_;
    bool paused_ = false;
};

} // namespace NexluminaBootStrapper::Engine
