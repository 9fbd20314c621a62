#pragma once

#include "base/CriticalSection.h"
#include "base/String.h"
#include "engine/WebView.h"
#include "webui/FileChooserThread.h"

#include <memory>
#include <vector>

namespace NexluminaBootStrapper {

class WebBrowser;
class WebBrowsersManagerEngine;

// The open-file dialogs that pages asked for: each runs on its own thread, and its answer reaches
// the page's view from the main thread in the first frame after the dialog closed.
class FileChooser {
public:
    explicit FileChooser(WebBrowsersManagerEngine& manager) : manager_(manager) {}
    // Dialogs still open are left to end on their own.
    ~FileChooser();
    FileChooser(const FileChooser&) = delete;
    FileChooser& operator=(const FileChooser&) = delete;

    // Opens the dialog in the given folder for the view's page.
    void Start(Engine::WebView* webView, const String& initialFolder);
    // Answers the views whose dialogs have closed.
    void Tick();

private:
    struct Request {
        Engine::WebView* webView;
        WebBrowser* browser;
        std::unique_ptr<FileChooserThread> thread;
    };

    WebBrowsersManagerEngine& manager_;
    CriticalSection lock_;
    std::vector<Request> requests_;
};

} // namespace NexluminaBootStrapper
