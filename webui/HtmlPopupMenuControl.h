#pragma once

#include "base/String.h"
#include "engine/JSValue.h"
#include "engine/WebViewListener.h"
#include "webui/IPopupMenuControl.h"

namespace NexluminaBootStrapper {

// A drop-down list written as a small HTML page with a list box, shown in a transparent view of
// its own over the parent view at the place of the select element. Its page answers through its
// "nativeInterface" object: the chosen item or the dismissal.
class HtmlPopupMenuControl final : public IPopupMenuControl, public Engine::WebViewListener::Load {
public:
    HtmlPopupMenuControl();
    // Ends the popup's view.
    ~HtmlPopupMenuControl() override;
    HtmlPopupMenuControl(const HtmlPopupMenuControl&) = delete;
    HtmlPopupMenuControl& operator=(const HtmlPopupMenuControl&) = delete;

    // Builds the page, fitted into the parent view's surface, and loads it into a new view.
    void Show(Engine::WebView* parentView, const Engine::WebPopupMenuInfo& menu) override;
    void Update() override;
    Engine::WebView* GetParentView() const override { return parentView_; }
    Engine::WebView* GetPopupView() const override { return popupView_; }
    int32_t GetId() const override { return id_; }
    IntRect GetRect() const override { return rect_; }
    void Render(uint8_t* destination, int32_t width, int32_t height, int32_t offsetX, int32_t offsetY) override;
    void InjectMouseMove(int32_t x, int32_t y) override;
    void InjectMouseButton(int32_t button, bool pressed) override;
    void InjectMouseWheel(int32_t delta) override;
    void InjectKeyboardEvent(const Engine::WebKeyboardEvent& event) override;

    // The menu as Show fitted it into the parent view.
    const Engine::WebPopupMenuInfo& GetMenu() const { return menu_; }
    // The popup page of a fitted menu.
    static String BuildPage(const Engine::WebPopupMenuInfo& menu);

    void OnBeginLoadingFrame(Engine::WebView*, int64_t, bool, const Engine::WebURL&, bool) override {}
    void OnFailLoadingFrame(Engine::WebView*, int64_t, bool, const Engine::WebURL&, int32_t,
                            const Engine::WebString&) override {}
    void OnFinishLoadingFrame(Engine::WebView* caller, int64_t frameId, bool isMainFrame,
                              const Engine::WebURL& url) override;
    void OnDocumentReady(Engine::WebView*, const Engine::WebURL&) override {}

private:
    // Asks the engine for the list's view and loads the page into it; the page waits for a later
    // try while the engine is still making views.
    void MakeView();

    const int32_t id_;
    IntRect rect_;
    Engine::WebPopupMenuInfo menu_;
    Engine::JSObject nativeInterface_;
    Engine::WebView* parentView_ = nullptr;
    Engine::WebView* popupView_ = nullptr;
    // The page that waits for its view; empty once loaded or given up.
    String address_;
    bool loaded_ = false;
};

} // namespace NexluminaBootStrapper
