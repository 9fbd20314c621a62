#include "webui/EngineListener.h"

#include "base/DebugLog.h"
#include "engine/NetErrors.h"
#include "engine/ScriptValueConversion.h"

namespace NexluminaBootStrapper {
namespace {

constexpr int32_t kObjectAttempts = 20;
constexpr const char16_t* kMethods[] = {u"SendFunctionCallToNativeJSON", u"OnPopupMenuItemSelected",
                                        u"OnPopupMenuDismissed", u"trace"};

} // namespace

Engine::JSValue WebBrowsersManagerEngine::EngineListener::AttachToWebView(Engine::WebView* webView, bool popupMode)
{
    Engine::JSValue result;
    if (webView == nullptr || remoteIds_.count(webView) != 0) {
        return result;
    }
    for (int32_t attempt = 0; attempt < kObjectAttempts && !result.IsObject(); ++attempt) {
        result = webView->CreateGlobalJavascriptObject(u"nativeInterface");
    }
    if (result.IsObject()) {
        Engine::JSObject object = result.ToObject();
        for (const char16_t* method : kMethods) {
            object.SetCustomMethod(method);
        }
        webView->SetJSMethodHandler(this);
        remoteIds_[webView] = object.RemoteId();
    }
    if (!popupMode) {
        webView->SetViewListener(this);
        webView->SetLoadListener(this);
        webView->SetProcessListener(this);
        webView->SetDialogListener(this);
        webView->SetMenuListener(this);
    }
    return result;
}

void WebBrowsersManagerEngine::EngineListener::DetachFromWebView(Engine::WebView* webView)
{
    DebugLog("WebBrowsersManagerEngine::EngineListener::DetachFromWebView-----------------");
    if (webView == nullptr) {
        return;
    }
    webView->SetJSMethodHandler(nullptr);
    webView->SetViewListener(nullptr);
    webView->SetLoadListener(nullptr);
    webView->SetProcessListener(nullptr);
    webView->SetDialogListener(nullptr);
    webView->SetMenuListener(nullptr);
    remoteIds_.erase(webView);
}

void WebBrowsersManagerEngine::EngineListener::SetNativeInterfaceProperty(Engine::WebView* webView,
                                                                          const Engine::WebString& name,
                                                                          const Engine::JSValue& value)
{
    if (webView != nullptr && remoteIds_.count(webView) != 0) {
        Engine::JSObject(webView->CreateGlobalJavascriptObject(u"nativeInterface").ToObject()).SetProperty(name, value);
    }
}

void WebBrowsersManagerEngine::EngineListener::OnChangeCursor(Engine::WebView* caller, Engine::Cursor cursor)
{
    manager_.OnCursorChanged(caller, static_cast<int32_t>(cursor));
}

void WebBrowsersManagerEngine::EngineListener::OnChangeFocus(Engine::WebView*, Engine::FocusedElementType focusedType)
{
    manager_.OnFocusChanged(focusedType != Engine::FocusedElementType::None);
}

void WebBrowsersManagerEngine::EngineListener::OnAddConsoleMessage(Engine::WebView* caller,
                                                                    const Engine::WebString& message,
                                                                    int32_t lineNumber, const Engine::WebString& source)
{
    if (const auto view = manager_.FindViewIndexByWebView(caller)) {
        manager_.OnViewConsoleMessage(*view, Engine::WebStringToString(source), lineNumber,
                                      Engine::WebStringToString(message));
    }
}

void WebBrowsersManagerEngine::EngineListener::OnBeginLoadingFrame(Engine::WebView* caller, int64_t, bool isMainFrame,
                                                                    const Engine::WebURL&, bool isErrorPage)
{
    if (isMainFrame) {
        manager_.OnDocumentChanged(caller);
    }
    if (isMainFrame && isErrorPage) {
        manager_.OnErrorLoading(caller);
    }
}

void WebBrowsersManagerEngine::EngineListener::OnFailLoadingFrame(Engine::WebView* caller, int64_t, bool isMainFrame,
                                                                   const Engine::WebURL&, int32_t errorCode,
                                                                   const Engine::WebString&)
{
    DebugLog("WebBrowsersManagerEngine::EngineListener::OnFailLoadingFrame-----------------");
    // Codes -1 and -3 (aborted: another load took its place) are no failure of the page.
    if (isMainFrame && errorCode != -1 && errorCode != Engine::kNetErrorAborted) {
        manager_.OnFailedLoad(caller);
    }
}

void WebBrowsersManagerEngine::EngineListener::OnFinishLoadingFrame(Engine::WebView* caller, int64_t, bool isMainFrame,
                                                                     const Engine::WebURL& url)
{
    DebugLog("WebBrowsersManagerEngine::EngineListener::OnFinishLoadingFrame-----------------");
    if (isMainFrame) {
        manager_.OnFinishLoading(caller, Engine::ToUtf8(url.Spec()));
    }
}

void WebBrowsersManagerEngine::EngineListener::OnCrashed(Engine::WebView* caller, Engine::TerminationStatus)
{
    manager_.OnWebViewCrashed(caller);
}

void WebBrowsersManagerEngine::EngineListener::OnShowFileChooser(Engine::WebView* caller,
                                                                  const Engine::WebFileChooserInfo& info)
{
    manager_.ShowFileChooser(caller, Engine::WebStringToString(info.defaultFileName));
}

void WebBrowsersManagerEngine::EngineListener::OnShowPopupMenu(Engine::WebView* caller,
                                                                const Engine::WebPopupMenuInfo& info)
{
    manager_.ShowPopupMenu(caller, info);
}

void WebBrowsersManagerEngine::EngineListener::OnMethodCall(Engine::WebView* caller, uint32_t remoteObjectId,
                                                             const Engine::WebString& methodName,
                                                             const Engine::JSArray& arguments,
                                                             const Engine::CallingDocument& document)
{
    const auto recorded = remoteIds_.find(caller);
    if (recorded != remoteIds_.end() && recorded->second == remoteObjectId) {
        manager_.OnMethodCall(caller, methodName, arguments, document);
    }
}

} // namespace NexluminaBootStrapper
