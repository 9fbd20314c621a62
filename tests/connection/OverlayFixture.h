#pragma once

#include "connection/Overlay.h"
#include "engine/JSValue.h"
#include "platform/RecordingProcessStarter.h"
#include "tests/connection/ConnectionFixture.h"
#include "webui/WebBrowsersManager.h"

#include <charconv>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The connection with its overlay on the scripted engine; the overlay's page is the content view,
// web view 0. Started programs are recorded, not run.
class OverlayTest : public ConnectionTest {
public:
    using ConnectionTest::connection_;
    using ConnectionTest::PageCalls;

    // The launcher's connection (bootstrapper version 5).
    Overlay& Start() { return *Connect().GetOverlay(); }
    // A connection of a game with the overlay, outside bootstrapper mode (game major version 2).
    Overlay& StartGame()
    {
        connection_ = std::make_unique<NexluminaConn>(std::make_unique<WatchedClientFactory>(factoriesDestroyed_),
                                                      String(u"c0ffee"), String(u"010001"), Uuid(String(ClientKey)),
                                                      Uuid(String(GameId)), 2, -1, settings_);
        Page().SetScriptResult(u"window", Page().PageObject(u"window"));
        return *connection_->GetOverlay();
    }
    Engine::ScriptedWebView& Page() { return *Core().Views().at(0); }
    WebBrowsersManager& Manager() { return *connection_->GetWebBrowsersManager(); }
    // The overlay's page finishes loading, and the manager delivers it.
    void FinishLoad()
    {
        Page().RaiseFinishLoadingFrame(1, true, Page().GetURL());
        Manager().Update();
    }
    void ClearCalls() { Page().ClearCalls(); }
    // The page calls a native function through the bridge with the JSON text of its arguments:
    // one frame queues the call, the next runs it.
    void CallNative(const char16_t* name, const char16_t* json)
    {
        Engine::JSArray arguments;
        arguments.Push(Engine::WebString(name));
        arguments.Push(Engine::WebString(json));
        Page().RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSON", arguments);
        Manager().Update();
        Manager().Update();
    }
    // The clock's reading as a page call writes it (the start-up's wait for the server's clock
    // moves the clock on).
    std::string ClockArgument()
    {
        const double seconds = static_cast<float>(clock_.NowSeconds());
        char text[64];
        std::string written(text, std::to_chars(text, text + sizeof text, seconds).ptr);
        return written.find('.') == std::string::npos ? written + ".0" : written;
    }
    // Page calls of the given name only.
    std::vector<std::string> PageCallsNamed(const std::string& name)
    {
        std::vector<std::string> named;
        for (const std::string& call : PageCalls()) {
            if (call.rfind(name + " ", 0) == 0) {
                named.push_back(call);
            }
        }
        return named;
    }

    Os::RecordingProcessStarter starter_;
    Os::ScopedProcessStarter scopedStarter_{starter_};
};

} // namespace NexluminaBootStrapper::Testing
