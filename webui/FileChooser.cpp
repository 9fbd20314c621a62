#include "webui/FileChooser.h"

#include "base/DebugLog.h"
#include "engine/ScriptValueConversion.h"
#include "webui/WebBrowsersManagerEngine.h"

namespace NexluminaBootStrapper {

FileChooser::~FileChooser()
{
    lock_.Lock();
    for (Request& request : requests_) {
        // A dialog still open keeps writing into its thread object: that one is left to it.
        if (!request.thread->IsFinished()) {
            static_cast<void>(request.thread.release());
        }
    }
    requests_.clear();
    lock_.Unlock();
}

void FileChooser::Start(Engine::WebView* webView, const String& initialFolder)
{
    lock_.Lock();
    WebBrowser* browser = nullptr;
    if (const auto view = manager_.FindViewIndexByWebView(webView)) {
        browser = manager_.FindBrowserByViewIndex(*view);
    }
    if (browser) {
        manager_.FireFileChooserVisibilityChanged(browser, true);
    }
    requests_.push_back({webView, browser, std::make_unique<FileChooserThread>(initialFolder)});
    requests_.back().thread->Start();
    lock_.Unlock();
}

void FileChooser::Tick()
{
    lock_.Lock();
    for (std::size_t i = 0; i < requests_.size();) {
        if (!requests_[i].thread->IsFinished()) {
            ++i;
            continue;
        }
        const Request request = std::move(requests_[i]);
        requests_.erase(requests_.begin() + static_cast<std::ptrdiff_t>(i));
        // The browser may have gone while the dialog was open.
        if (request.browser && manager_.IsRegistered(request.browser)) {
            manager_.FireFileChooserVisibilityChanged(request.browser, false);
        }
        // A view destroyed while its dialog was open gets no answer.
        if (manager_.FindViewIndexByWebView(request.webView)) {
            Engine::WebStringArray files;
            const String chosen = request.thread->GetChosenFile();
            if (!chosen.IsEmpty()) {
                files.push_back(Engine::StringToWebString(chosen));
                DebugLog("FileChooser::Tick: calling engine DidChooseFiles() with %d file: %s", 1,
                         Engine::ToUtf8(files.back()).c_str());
            } else {
                DebugLog("FileChooser::Tick: calling engine DidChooseFiles() with 0 files.");
            }
            request.webView->DidChooseFiles(files);
        }
        request.thread->WaitForExit();
    }
    lock_.Unlock();
}

} // namespace NexluminaBootStrapper
