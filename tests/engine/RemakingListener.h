#pragma once

#include "engine/WebCore.h"
#include "engine/WebView.h"
#include "engine/WebViewListener.h"

#include <cstdint>

namespace NexluminaBootStrapper::Engine {

// Asks for its view again from the view's crash notice, as a browser of the launcher does.
struct RemakingListener final : WebViewListener::Process {
    RemakingListener(WebCore& core, int32_t width, int32_t height) : core(core), width(width), height(height) {}
    void Remake()
    {
        view = core.CreateWebView(width, height);
        if (view) {
            view->SetProcessListener(this);
            ++made;
        }
    }
    void OnCrashed(WebView* crashed, TerminationStatus) override
    {
        crashed->Destroy();
        Remake();
    }

    WebCore& core;
    int32_t width;
    int32_t height;
    WebView* view = nullptr;
    // The views made.
    int made = 0;
};

} // namespace NexluminaBootStrapper::Engine
