/*
 * Holds the one core of the process and the maker that builds it, and decides when a view may be
 * asked of it. CreateWebView first consults the series of browser starts, then leaves the work to
 * the implementation's MakeWebView and reports success back to that series.
 */
#include "engine/WebCore.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "engine/BitmapSurface.h"
#include "engine/ChromiumWebCore.h"

namespace NexluminaBootStrapper::Engine {
namespace {

std::unique_ptr<WebCore>& ProcessCore()
{
    static std::unique_ptr<WebCore> core;
    return core;
}

WebCore::Maker& CurrentMaker()
{
    static WebCore::Maker maker;
    return maker;
}

} // namespace

WebCore* WebCore::Initialize(const WebConfig& config)
{
    std::unique_ptr<WebCore>& core = ProcessCore();
    // A second call ignores its config.
    if (core) {
        DebugLog("WebCore::Initialize called for an initialized core!");
        return core.get();
    }
    const Maker& maker = CurrentMaker();
    // Stored only once the maker has returned, so Instance still gives null while the core is
    // being built.
    core = maker ? maker(config) : std::make_unique<ChromiumWebCore>(config);
    return core.get();
}

WebCore* WebCore::Instance() { return ProcessCore().get(); }

void WebCore::Shutdown() { ProcessCore().reset(); }

WebCore::Maker WebCore::SetMaker(Maker maker)
{
    // A change of maker affects the next Initialize, not a core that already exists.
    Maker previous = std::move(CurrentMaker());
    CurrentMaker() = std::move(maker);
    return previous;
}

WebView* WebCore::CreateWebView(int32_t width, int32_t height)
{
    // Ended views may ask for replacements while being told; without a running browser or a series
    // under way, they get null.
    if (restarts_.Pausing(GetTimeSeconds()) || (tellingEnds_ && !BrowserRuns() && !restarts_.UnderWay())) {
        return nullptr;
    }
    WebView* view = MakeWebView(width, height);
    // A browser that ended while it made the view has been counted already: its view is ended.
    if (view && BrowserRuns()) {
        restarts_.ViewMade(GetTimeSeconds());
    }
    return view;
}

SurfaceFactory& WebCore::EffectiveSurfaceFactory() const
{
    return surfaceFactory_ ? *surfaceFactory_ : BitmapSurfaceFactory::Default();
}

} // namespace NexluminaBootStrapper::Engine
