#pragma once

#include "engine/BrowserBounds.h"
#include "engine/BrowserRestarts.h"
#include "engine/Surface.h"
#include "engine/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace NexluminaBootStrapper::Engine {

enum class LogLevel : int32_t {
    None = 0,
    Normal = 1,
    // The browser's own diagnostics go to stderr as well.
    Verbose = 2,
};

struct WebConfig {
    LogLevel logLevel = LogLevel::Normal;
    // Empty: chromium-headless-shell, else chromium, looked up on PATH.
    std::string browserPath;
    // How long the engine waits for one answer of the browser, on the program's clock (GetTimeSeconds):
    // long enough for a browser on a slow, busy machine, so that only one that hangs is given up.
    double callTimeoutSeconds = BrowserBounds::callSeconds.most;
    // How long a starting browser has to answer its first call.
    double startTimeoutSeconds = BrowserBounds::startSeconds.most;
};

// The engine: makes views and, once per frame in Update, delivers every notice and paint.
class WebCore {
public:
    // Makes the core; the Chromium core unless another maker is set.
    using Maker = std::function<std::unique_ptr<WebCore>(const WebConfig&)>;

    // Makes the process-wide core once and returns it; later calls return the same core.
    static WebCore* Initialize(const WebConfig& config);
    // Null until Initialize and after Shutdown.
    static WebCore* Instance();
    // Ends the process-wide core together with every view it still has.
    static void Shutdown();
    // Returns the previous maker; an empty maker restores the Chromium core.
    static Maker SetMaker(Maker maker);

    WebCore(const WebCore&) = delete;
    WebCore& operator=(const WebCore&) = delete;
    virtual ~WebCore() = default;

    // Not owned; it must outlive every view's surface. Null: plain bitmap surfaces.
    void SetSurfaceFactory(SurfaceFactory* factory) { surfaceFactory_ = factory; }
    SurfaceFactory* GetSurfaceFactory() const { return surfaceFactory_; }

    // An off-screen view of that size in pixels; null when the engine cannot make one now. While
    // it starts its browser again, none is made during a pause between its starts; and a view
    // asked for as the views of an ended browser are told so starts no browser that the series of
    // starts does not (a crashed view is made again at once).
    WebView* CreateWebView(int32_t width, int32_t height);
    // Whether the engine is starting its browser (its first answer to come, or started again after
    // it ended) or making views on it: a view it did not make may be made when it is asked for in a
    // later frame.
    bool StartsBrowser() const { return restarts_.UnderWay() || AwaitsBrowser(); }
    virtual void Update() = 0;
    // Starts what the first view needs without waiting for it, so that other start-up work runs
    // meanwhile.
    virtual void Prepare() {}

protected:
    WebCore() = default;
    // One try at a view; null when none was made. An implementation tells the series of starts
    // when its browser ends.
    virtual WebView* MakeWebView(int32_t width, int32_t height) = 0;
    // Whether a browser that has been started has yet to answer, or to make the views asked for.
    virtual bool AwaitsBrowser() const { return false; }
    // Whether a browser runs that can make a view without being started.
    virtual bool BrowserRuns() const = 0;
    BrowserRestarts& Restarts() { return restarts_; }
    // While it lives, the views that an ended browser held are told that they ended.
    class TellingEnds {
    public:
        explicit TellingEnds(WebCore& core) : core_(core) { core_.tellingEnds_ = true; }
        TellingEnds(const TellingEnds&) = delete;
        TellingEnds& operator=(const TellingEnds&) = delete;
        ~TellingEnds() { core_.tellingEnds_ = false; }

    private:
        WebCore& core_;
    };
    // The factory that makes the surfaces of views now.
    SurfaceFactory& EffectiveSurfaceFactory() const;

private:
    SurfaceFactory* surfaceFactory_ = nullptr;
    BrowserRestarts restarts_;
    bool tellingEnds_ = false;
};

} // namespace NexluminaBootStrapper::Engine
