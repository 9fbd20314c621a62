/*
 * Plays a browser in memory, with refusals, failed starts and the browser's end steered by flags
 * and counters set beforehand. EndBrowser marks the views as crashed, and the notices go out in
 * the next Update. Views stay in views_ until the core is destroyed, so pointers handed out remain
 * valid that long.
 */
#include "engine/ScriptedWebCore.h"

#include "base/Clock.h"

#include <algorithm>
#include <optional>

namespace NexluminaBootStrapper::Engine {

ScriptedWebCore::~ScriptedWebCore()
{
    for (const auto& view : views_) {
        view->ReleaseSurface();
    }
}

WebView* ScriptedWebCore::MakeWebView(int32_t width, int32_t height)
{
    Record("CreateWebView " + std::to_string(width) + " " + std::to_string(height));
    // A refusal, as of a browser that runs: starting it again is no use.
    if (failNextCreateWebViews_ > 0 || failCreateWebView_) {
        // The counter stops at 0 when failCreateWebView_ alone caused the refusal.
        failNextCreateWebViews_ = std::max(failNextCreateWebViews_ - 1, 0);
        Restarts().End();
        return nullptr;
    }
    if (!browserRuns_) {
        Record("StartBrowser");
        if (endingStarts_ > 0) {
            // browserRuns_ stays false, so the next call starts the browser again: with a count of
            // 2, two calls give null and the third makes a view.
            --endingStarts_;
            Restarts().BrowserEnded(GetTimeSeconds(), GetTimeSeconds());
            return nullptr;
        }
        browserRuns_ = true;
    }
    // Destroyed views still count, so numbers begin at 1 and are not reused.
    const auto number = static_cast<int32_t>(views_.size()) + 1;
    views_.push_back(std::make_shared<ScriptedWebView>(*this, number, width, height));
    return views_.back().get();
}

void ScriptedWebCore::EndBrowser()
{
    browserRuns_ = false;
    bool heldViews = false;
    for (const auto& view : views_) {
        if (!view->IsDestroyed()) {
            view->RaiseCrashed(TerminationStatus::Killed);
            heldViews = true;
        }
    }
    // An end that no live view witnessed is not reported to Restarts().
    if (heldViews) {
        Restarts().BrowserEnded(GetTimeSeconds(), GetTimeSeconds());
    }
}

void ScriptedWebCore::Update()
{
    Record("Update");
    // The crash notices of an ended browser come now.
    std::optional<TellingEnds> telling;
    if (!browserRuns_) {
        // Lives until Update returns, so it spans every delivery below, even if one of them starts
        // the browser again.
        telling.emplace(*this);
    }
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
