#pragma once

#include "engine/WebView.h"
#include "engine/WebViewListener.h"

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// Listens to every notice of the views it is attached to: load, address, console, window and crash
// notices as lines of text, the rest as they came.
class RecordingListener : public WebViewListener::View,
                          public WebViewListener::Load,
                          public WebViewListener::Process,
                          public WebViewListener::Dialog,
                          public WebViewListener::Menu,
                          public JSMethodHandler {
public:
    struct MethodCall {
        uint32_t objectId;
        std::string method;
        JSArray arguments;
        CallingDocument document;
    };

    void Attach(WebView* view)
    {
        view->SetViewListener(this);
        view->SetLoadListener(this);
        view->SetProcessListener(this);
        view->SetDialogListener(this);
        view->SetMenuListener(this);
        view->SetJSMethodHandler(this);
    }

    void OnChangeAddressBar(WebView*, const WebURL& url) override { notices.push_back("Address " + Text(url)); }
    void OnChangeCursor(WebView*, Cursor cursor) override { cursors.push_back(cursor); }
    void OnChangeFocus(WebView*, FocusedElementType type) override { focus.push_back(type); }
    void OnAddConsoleMessage(WebView*, const WebString& message, int32_t line, const WebString& source) override
    {
        notices.push_back("Console " + ToUtf8(message) + " @" + std::to_string(line) + " " + ToUtf8(source));
    }
    void OnShowCreatedWebView(WebView*, const WebURL& opener, const WebURL& target, bool isPopup) override
    {
        notices.push_back("Created " + Text(target) + " from " + Text(opener) + (isPopup ? " popup" : ""));
    }
    void OnBeginLoadingFrame(WebView*, int64_t, bool isMain, const WebURL& url, bool isErrorPage) override
    {
        notices.push_back(std::string("Begin ") + Frame(isMain) + " " + Text(url) + (isErrorPage ? " error" : ""));
    }
    void OnFailLoadingFrame(WebView*, int64_t, bool isMain, const WebURL& url, int32_t code, const WebString&) override
    {
        notices.push_back(std::string("Fail ") + Frame(isMain) + " " + Text(url) + " " + std::to_string(code));
    }
    void OnFinishLoadingFrame(WebView*, int64_t, bool isMain, const WebURL& url) override
    {
        notices.push_back(std::string("Finish ") + Frame(isMain) + " " + Text(url));
    }
    void OnDocumentReady(WebView*, const WebURL& url) override { notices.push_back("Ready " + Text(url)); }
    void OnCrashed(WebView*, TerminationStatus status) override { crashes.push_back(status); }
    void OnShowFileChooser(WebView*, const WebFileChooserInfo& info) override { fileChoosers.push_back(info); }
    void OnShowPopupMenu(WebView*, const WebPopupMenuInfo& info) override { popupMenus.push_back(info); }
    void OnMethodCall(WebView*, uint32_t objectId, const WebString& method, const JSArray& arguments,
                      const CallingDocument& document) override
    {
        calls.push_back({objectId, ToUtf8(method), arguments, document});
    }

    bool Saw(const std::string& notice) const
    {
        for (const std::string& line : notices) {
            if (line == notice) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> notices;
    std::vector<Cursor> cursors;
    std::vector<FocusedElementType> focus;
    std::vector<TerminationStatus> crashes;
    std::vector<WebFileChooserInfo> fileChoosers;
    std::vector<WebPopupMenuInfo> popupMenus;
    std::vector<MethodCall> calls;

private:
    static std::string Text(const WebURL& url) { return ToUtf8(url.Spec()); }
    static const char* Frame(bool isMain) { return isMain ? "main" : "sub"; }
};

} // namespace NexluminaBootStrapper::Engine
