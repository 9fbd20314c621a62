#include "engine/ScriptedWebCore.h"

namespace NexluminaBootStrapper::Engine {

ScriptedWebCore::~ScriptedWebCore()
{
    for (const auto& view : views_) {
        view->ReleaseSurface();
    }
}

WebView* ScriptedWebCore::CreateWebView(int32_t width, int32_t height)
{
    Record("CreateWebView " + std::to_string(width) + " " + std::to_string(height));
    if (failNextCreateWebViews_ > 0) {
        --failNextCreateWebViews_;
        return nullptr;
    }
    if (failCreateWebView_) {
        return nullptr;
    }
    const auto number = static_cast<int32_t>(views_.size()) + 1;
    views_.push_back(std::make_shared<ScriptedWebView>(*this, number, width, height));
    return views_.back().get();
}

void ScriptedWebCore::Update()
{
    Record("Update");
    // Deliveries may make views; those wait for the next Update.
    const std::vector<std::shared_ptr<ScriptedWebView>> views = views_;
    for (const auto& view : views) {
        view->DeliverPending();
    }
}

std::vector<ScriptedWebView*> ScriptedWebCore::Views() const
{
    std::vector<ScriptedWebView*> views;
    for (const auto& view : views_) {
        views.push_back(view.get());
    }
    return views;
}

ScriptedWebView* ScriptedWebCore::LastView() const { return views_.empty() ? nullptr : views_.back().get(); }

} // namespace NexluminaBootStrapper::Engine
