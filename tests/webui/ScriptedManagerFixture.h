#pragma once

#include "engine/Base64.h"
#include "engine/ScriptedWebCore.h"
#include "platform/DebugOutputCapture.h"
#include "webui/NX_CustomSurface.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper {

// 0xAARRGGBB as the bytes blue, green, red, alpha.
inline std::vector<uint8_t> Solid(int32_t width, int32_t height, uint32_t color)
{
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(color);
        pixels[i + 1] = uint8_t(color >> 8);
        pixels[i + 2] = uint8_t(color >> 16);
        pixels[i + 3] = uint8_t(color >> 24);
    }
    return pixels;
}

inline uint32_t PixelAt(const uint8_t* pixels, int32_t width, int32_t x, int32_t y)
{
    const uint8_t* p = pixels + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A manager on the scripted engine, in a window of 960 x 540 unless a test sets another size.
class ScriptedManagerTest : public testing::Test {
protected:
    ScriptedManagerTest()
        : previousMaker_(Engine::WebCore::SetMaker(
              [](const Engine::WebConfig&) { return std::make_unique<Engine::ScriptedWebCore>(); })),
          manager_(std::make_unique<WebBrowsersManagerEngine>())
    {
        manager_->SetScreenSize(960, 540);
    }
    ~ScriptedManagerTest() override
    {
        manager_.reset();
        Engine::WebCore::SetMaker(std::move(previousMaker_));
    }

    WebBrowsersManagerEngine& Manager() { return *manager_; }
    Engine::ScriptedWebCore& Core() { return *static_cast<Engine::ScriptedWebCore*>(Engine::WebCore::Instance()); }
    // The web views in the order the engine made them; a browser makes its navigation bar, its
    // content and its status view in that order, each under the next view index.
    Engine::ScriptedWebView* WebView(std::size_t made) { return Core().Views().at(made); }
    NX_CustomSurface* SurfaceOf(Engine::ScriptedWebView* view)
    {
        return dynamic_cast<NX_CustomSurface*>(view->GetSurface());
    }
    // Constructs and shows a view of its own index; the returned web view is the one made for it.
    Engine::ScriptedWebView* MakeView(float x, float y, float width, float height, bool transparent = false)
    {
        const int32_t view = Manager().NewViewIndex();
        Manager().ConstructView(view, x, y, width, height, transparent);
        return Core().LastView();
    }
    FrameInfo Frame()
    {
        FrameInfo frame;
        Manager().RenderFrame(frame);
        return frame;
    }
    // The page of the view calls SendFunctionCallToNative(name, ...) with this JSON text.
    static void PageCalls(Engine::ScriptedWebView* view, const char16_t* name, const char16_t* json = u"[]")
    {
        Engine::JSArray arguments;
        arguments.Push(Engine::WebString(name));
        arguments.Push(Engine::WebString(json));
        view->RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSON", arguments);
    }
    // The call, and the two frames that take it to its function.
    void PageCallsInFrames(Engine::ScriptedWebView* view, const char16_t* name)
    {
        PageCalls(view, name);
        Manager().Update();
        Manager().Update();
    }
    // The HTML of the last data URL the view loaded; empty when it loaded none.
    static std::string LastPage(const Engine::ScriptedWebView* view)
    {
        const std::string prefix = "LoadURL data:text/html;charset=UTF-16;base64,";
        for (auto call = view->Calls().rbegin(); call != view->Calls().rend(); ++call) {
            if (call->rfind(prefix, 0) == 0) {
                const auto bytes = Engine::Base64Decode(call->substr(prefix.size()));
                std::u16string units;
                for (std::size_t i = 0; bytes && i + 1 < bytes->size(); i += 2) {
                    units += char16_t((*bytes)[i] | (*bytes)[i + 1] << 8);
                }
                return Engine::ToUtf8(units);
            }
        }
        return {};
    }
    // The last address the view was told to load.
    static std::string LastLoad(const Engine::ScriptedWebView* view)
    {
        for (auto call = view->Calls().rbegin(); call != view->Calls().rend(); ++call) {
            if (call->rfind("LoadURL ", 0) == 0) {
                return call->substr(8);
            }
        }
        return {};
    }
    static bool Saw(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    bool Logged(const std::string& line) const
    {
        const auto lines = log_.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    Os::DebugOutputCapture log_;

private:
    Engine::WebCore::Maker previousMaker_;
    std::unique_ptr<WebBrowsersManagerEngine> manager_;
};

// A browser of the whole window, without navigation bar or status view, on top of the others.
inline std::unique_ptr<WebBrowser> PlainBrowser(float x = 0, float y = 0, float width = 1, float height = 1,
                                                bool transparent = false)
{
    return std::make_unique<WebBrowser>(x, y, width, height, false, false, false, String(u"Plain"), transparent,
                                        false);
}

} // namespace NexluminaBootStrapper
