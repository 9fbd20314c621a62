#pragma once

#include "engine/WebViewListener.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <map>

namespace NexluminaBootStrapper {

// Hears every notice of the engine for all views and the page calls of their "nativeInterface"
// objects, and hands them to the manager.
class WebBrowsersManagerEngine::EngineListener final : public Engine::WebViewListener::View,
                                                       public Engine::WebViewListener::Load,
                                                       public Engine::WebViewListener::Process,
                                                       public Engine::WebViewListener::Dialog,
                                                       public Engine::WebViewListener::Menu,
                                                       public Engine::JSMethodHandler {
public:
    explicit EngineListener(WebBrowsersManagerEngine& manager) : manager_(manager) {}

    // Gives the view its "nativeInterface" object and, unless it shows a popup menu, every
    // listener; the object, or undefined when none could be made or the view has one already.
    Engine::JSValue AttachToWebView(Engine::WebView* webView, bool popupMode);
    void DetachFromWebView(Engine::WebView* webView);
    // Sets a property of the view's "nativeInterface" object, when it has one.
    void SetNativeInterfaceProperty(Engine::WebView* webView, const Engine::WebString& name,
                                    const Engine::JSValue& value);

    void OnChangeAddressBar(Engine::WebView*, const Engine::WebURL&) override {}
    void OnChangeCursor(Engine::WebView* caller, Engine::Cursor cursor) override;
    void OnChangeFocus(Engine::WebView* caller, Engine::FocusedElementType focusedType) override;
    void OnAddConsoleMessage(Engine::WebView* caller, const Engine::WebString& message, int32_t lineNumber,
                             const Engine::WebString& source) override;
    void OnShowCreatedWebView(Engine::WebView*, const Engine::WebURL&, const Engine::WebURL&, bool) override {}

    void OnBeginLoadingFrame(Engine::WebView* caller, int64_t frameId, bool isMainFrame, const Engine::WebURL& url,
                             bool isErrorPage) override;
    void OnFailLoadingFrame(Engine::WebView* caller, int64_t frameId, bool isMainFrame, const Engine::WebURL& url,
                            int32_t errorCode, const Engine::WebString& errorDescription) override;
    void OnFinishLoadingFrame(Engine::WebView* caller, int64_t frameId, bool isMainFrame,
                              const Engine::WebURL& url) override;
    void OnDocumentReady(Engine::WebView*, const Engine::WebURL&) override {}

    void OnCrashed(Engine::WebView* caller, Engine::TerminationStatus status) override;
    void OnShowFileChooser(Engine::WebView* caller, const Engine::WebFileChooserInfo& info) override;
    void OnShowPopupMenu(Engine::WebView* caller, const Engine::WebPopupMenuInfo& info) override;

    // Only calls through the view's own "nativeInterface" reach the manager.
    void OnMethodCall(Engine::WebView* caller, uint32_t remoteObjectId, const Engine::WebString& methodName,
                      const Engine::JSArray& arguments, const Engine::CallingDocument& document) override;

private:
    WebBrowsersManagerEngine& manager_;
    std::map<const Engine::WebView*, uint32_t> remoteIds_;
};

} // namespace NexluminaBootStrapper
