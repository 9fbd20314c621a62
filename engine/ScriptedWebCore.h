#pragma once

#include "engine/ScriptedWebView.h"
#include "engine/WebCore.h"

#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// The in-process engine for tests: every call recorded, every notice on demand, and a browser
// that runs from the start and ends only when the test says so.
class ScriptedWebCore final : public WebCore {
public:
    ScriptedWebCore() = default;
    ~ScriptedWebCore() override;

    // Records "Update", then delivers what each view has queued, views in creation order.
    void Update() override;

    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Every view made, destroyed ones included, in creation order.
    std::vector<ScriptedWebView*> Views() const;
    // The view made last; null before the first.
    ScriptedWebView* LastView() const;
    // While set, CreateWebView gives null.
    void FailCreateWebView(bool fail) { failCreateWebView_ = fail; }
    // The next calls of CreateWebView, so many, give null.
    void FailNextCreateWebViews(int count) { failNextCreateWebViews_ = count; }
    // The browser ends by itself: each view not destroyed gets a crash notice in the next Update,
    // and the next view is made on a browser started again (recorded as "StartBrowser"), within
    // the series of starts.
    void EndBrowser();
    // The next starts of the browser, so many, end before a view is made on them.
    void EndNextBrowserStarts(int count) { endingStarts_ = count; }

    // For the views.
    void Record(std::string call) { calls_.push_back(std::move(call)); }
    SurfaceFactory& Factory() const { return EffectiveSurfaceFactory(); }

protected:
    // Records "CreateWebView <width> <height>"; makes the view's surface at once.
    WebView* MakeWebView(int32_t width, int32_t height) override;
    bool BrowserRuns() const override { return browserRuns_; }

private:
    std::vector<std::shared_ptr<ScriptedWebView>> views_;
    std::vector<std::string> calls_;
    bool failCreateWebView_ = false;
    int failNextCreateWebViews_ = 0;
    bool browserRuns_ = true;
    int endingStarts_ = 0;
};

} // namespace NexluminaBootStrapper::Engine
