#include "webui/WebBrowser.h"

#include "base/DebugLog.h"
#include "base/LoggedPageText.h"
#include "base/PercentEncoding.h"
#include "base/TextConversion.h"
#include "engine/DocumentOrigin.h"
#include "json/JsonMember.h"
#include "webui/PageTexts.h"
#include "webui/WebBrowsersManager.h"

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

WebBrowsersManager* Manager() { return WebBrowsersManager::GetInstance(); }

WebBrowser& Of(void* browser) { return *static_cast<WebBrowser*>(browser); }

const String& NavigationBarTemplate()
{
    static const String page = PageTexts::ToString(PageTexts::navigationBarPage);
    return page;
}

const String& LoadingTemplate()
{
    static const String page = PageTexts::ToString(PageTexts::loadingPage);
    return page;
}

const String& ConnectFailureTemplate()
{
    static const String page = PageTexts::ToString(PageTexts::connectFailurePage);
    return page;
}

// A page's address may carry the sign-in token in its query, and what the page writes (an error's
// stack) may quote that address; a page writes as much as it likes.
std::string Logged(const String& text)
{
    return LoggedPageText(text.View());
}

// An event fired without a parameter object: the listeners get a default one for this firing.
template <class Params>
void FireDefault(ListenerList<Params>& listeners)
{
    Params params;
    listeners.Fire(&params);
}

} // namespace

String WebBrowser::FlagJsonText(const char16_t* name, bool value)
{
    return String(u"{\"") + name + u"\":" + (value ? u"true" : u"false") + u"}";
}

WebBrowser::WebBrowser(float x, float y, float width, float height, bool hasNavigationBar, bool showNavButtonsOnLoad,
                       bool hasStatusView, const String& name, bool transparentContent, bool staysOnTop)
    : x_(x), y_(y), width_(width), height_(height), hasStatusView_(hasStatusView), name_(name),
      hasNavigationBar_(hasNavigationBar), showNavButtonsOnLoad_(showNavButtonsOnLoad), staysOnTop_(staysOnTop),
      transparentContent_(transparentContent)
{
    if (!Manager()) {
        DebugLog("WebBrowser::WebBrowser called without a web browsers manager!");
        return;
    }
    if (hasNavigationBar_) {
        ConstructSlot(NavigationBarSlot);
    }
    ConstructSlot(ContentSlot);
    if (hasStatusView_) {
        ConstructSlot(StatusSlot);
    }
    Manager()->OnWebBrowserCreated(this);
}

WebBrowser::~WebBrowser()
{
    if (Manager()) {
        Manager()->UnbindOwner(this);
    }
    Hide();
    DestroySlot(ContentSlot);
    DestroySlot(StatusSlot);
    DestroySlot(NavigationBarSlot);
    if (Manager()) {
        Manager()->OnWebBrowserDestroyed(this);
    }
}

WebBrowser::Fractions WebBrowser::SlotRectangle(Slot slot) const
{
    Fractions rectangle{x_, y_, width_, height_};
    if (slot != NavigationBarSlot && hasNavigationBar_) {
        // Inside the frame that the navigation-bar page draws; every inset counts in window heights.
        const WebBrowsersManager& manager = *Manager();
        rectangle.left = x_ + manager.PixelsToFractionY(2) + 0.05f * width_;
        rectangle.top = y_ + manager.PixelsToFractionY(44) + 0.05f * height_;
        rectangle.width = width_ - manager.PixelsToFractionY(4) - 0.05f * 2 * width_;
        rectangle.height = height_ - manager.PixelsToFractionY(46) - 0.05f * 2 * height_;
    }
    rectangle.left = std::max(rectangle.left, 0.0f);
    rectangle.top = std::max(rectangle.top, 0.0f);
    return rectangle;
}

int32_t WebBrowser::GetViewXPixels(Slot slot) const { return Manager()->FractionToPixelsX(SlotRectangle(slot).left); }
int32_t WebBrowser::GetViewYPixels(Slot slot) const { return Manager()->FractionToPixelsY(SlotRectangle(slot).top); }

int32_t WebBrowser::GetViewWidthPixels(Slot slot) const
{
    return Manager()->FractionToPixelsX(SlotRectangle(slot).width);
}

int32_t WebBrowser::GetViewHeightPixels(Slot slot) const
{
    return Manager()->FractionToPixelsY(SlotRectangle(slot).height);
}

void WebBrowser::ConstructSlot(Slot slot)
{
    if (constructed_[slot]) {
        return;
    }
    viewIndex_[slot] = Manager()->NewViewIndex();
    MakeSlotView(slot);
    constructed_[slot] = true;
}

void WebBrowser::MakeUnmadeSlots()
{
    for (const Slot slot : {NavigationBarSlot, ContentSlot, StatusSlot}) {
        if (constructed_[slot] && Manager()->IsUnmadeView(viewIndex_[slot])) {
            MakeSlotView(slot);
        }
    }
}

void WebBrowser::RetryUnmadeViews()
{
    bool unmade = false;
    for (const Slot slot : {NavigationBarSlot, ContentSlot, StatusSlot}) {
        unmade = unmade || (constructed_[slot] && Manager()->IsUnmadeView(viewIndex_[slot]));
    }
    if (!unmade) {
        return;
    }
    if (lastRequestedURL_.IsEmpty()) {
        MakeUnmadeSlots();
    } else {
        Reload();
    }
}

void WebBrowser::MakeSlotView(Slot slot)
{
    WebBrowsersManager& manager = *Manager();
    const int32_t view = viewIndex_[slot];
    const Fractions rectangle = SlotRectangle(slot);
    if (slot == NavigationBarSlot) {
        manager.ConstructView(view, rectangle.left, rectangle.top, rectangle.width, rectangle.height, true);
        manager.LoadHTMLIntoView(view, FilledNavigationBarPage(false));
        manager.Bind(view, u"close", &OnClose, this);
        manager.Bind(view, u"back", &OnBack, this);
        manager.Bind(view, u"refresh", &OnRefresh, this);
        manager.Bind(view, u"forward", &OnForward, this);
    } else {
        manager.ConstructView(view, rectangle.left, rectangle.top, rectangle.width, rectangle.height,
                              slot == StatusSlot || transparentContent_);
    }
    if (slot == ContentSlot && trustedOrigin_) {
        manager.SetViewTrustedOrigin(view, *trustedOrigin_);
    }
    if (hasStatusView_ && slot == StatusSlot) {
        manager.Bind(view, u"retryLoadingOverlay", &OnRetryLoading, this);
    }
}

void WebBrowser::DestroySlot(Slot slot)
{
    if (!constructed_[slot]) {
        return;
    }
    if (Manager()) {
        Manager()->DestroyView(viewIndex_[slot]);
    }
    constructed_[slot] = false;
}

void WebBrowser::ResizeViews()
{
    for (const Slot slot : {ContentSlot, StatusSlot, NavigationBarSlot}) {
        if (constructed_[slot]) {
            const Fractions rectangle = SlotRectangle(slot);
            Manager()->SetViewSize(viewIndex_[slot], rectangle.left, rectangle.top, rectangle.width, rectangle.height);
        }
    }
}

bool WebBrowser::OwnsViewIndex(int32_t view) const
{
    return std::find(viewIndex_.begin(), viewIndex_.end(), view) != viewIndex_.end();
}

String WebBrowser::FilledNavigationBarPage(bool withCalls) const
{
    String page = NavigationBarTemplate().Replace(u"{TITLE}", name_.CStr(), false);
    page = page.Replace(u"{NATIVE_CALLBACKS_JS_CODE}", WebBrowsersManager::GetNativeBridgeScript().CStr(), false);
    if (withCalls) {
        String start;
        String end;
        GetJavaScriptCallWrappers(start, end);
        page = page.Replace(u"{JAVASCRIPTCALLSTART}", start.CStr(), false).Replace(u"{JAVASCRIPTCALLEND}", end.CStr(), false);
    }
    return page;
}

String WebBrowser::FilledStatusPage(bool failed) const
{
    String page = (failed ? ConnectFailureTemplate() : LoadingTemplate()).Replace(u"{WEB_BROWSER_NAME}", name_.CStr(), false);
    page = page.Replace(u"{STYLE-HTML}", WebBrowsersManager::GetTransparentStyleHtml().CStr(), false);
    if (failed) {
        page = page.Replace(u"{NATIVE_CALLBACKS_JS_CODE}", WebBrowsersManager::GetNativeBridgeScript().CStr(), false);
    }
    return page;
}

void WebBrowser::GetJavaScriptCallWrappers(String& start, String& end)
{
    start = String(u"SendFunctionCallToNative(");
    end = String(u")");
}

void WebBrowser::SwitchDrawnViews(Slot previous)
{
    WebBrowsersManager& manager = *Manager();
    if (hasNavigationBar_) {
        manager.RemoveFromView(viewIndex_[NavigationBarSlot]);
    }
    manager.RemoveFromView(viewIndex_[previous]);
    manager.RefreshBrowserViews(this);
}

void WebBrowser::LoadURL(const String& url)
{
    WebBrowsersManager& manager = *Manager();
    lastRequestedURL_ = url;
    // A load asks again for the views that could not be made, under their own indices, so that
    // the functions bound on them stay theirs.
    MakeUnmadeSlots();
    ConstructSlot(ContentSlot);
    manager.LoadURLIntoView(viewIndex_[ContentSlot], url);
    if (hasStatusView_) {
        ConstructSlot(StatusSlot);
        manager.LoadHTMLIntoView(viewIndex_[StatusSlot], FilledStatusPage(false));
        if (activeSlot_ == ContentSlot) {
            activeSlot_ = StatusSlot;
            if (visible_) {
                SwitchDrawnViews(ContentSlot);
            }
        }
        if (hasNavigationBar_) {
            ShowNavButtons(false);
        }
    }
    pageLoaded_ = false;
    loadFailed_ = false;
}

void WebBrowser::OnFinishLoading(int32_t view)
{
    // The navigation bar's page, loaded again with working links, starts with its buttons disabled.
    if (hasNavigationBar_ && view == viewIndex_[NavigationBarSlot] && navButtonsShown_) {
        ShowNavButtons(true);
        return;
    }
    if ((view != -1 && view != viewIndex_[ContentSlot]) || pageLoaded_ || loadFailed_) {
        return;
    }
    WebBrowsersManager& manager = *Manager();
    manager.Bind(viewIndex_[ContentSlot], u"connectionLost", &OnConnectionLost, this);
    if (hasStatusView_) {
        activeSlot_ = ContentSlot;
        if (visible_) {
            SwitchDrawnViews(StatusSlot);
        }
        // The links of the bar work once there is content, whether or not the browser is shown.
        if (hasNavigationBar_) {
            manager.LoadHTMLIntoView(viewIndex_[NavigationBarSlot], FilledNavigationBarPage(true));
        }
        if (hasNavigationBar_ && showNavButtonsOnLoad_) {
            ShowNavButtons(true);
        }
        DestroySlot(StatusSlot);
    }
    pageLoaded_ = true;
    FinishedLoadingParams params(true);
    FireFinishedLoading(params);
}

void WebBrowser::OnFailLoading(int32_t view)
{
    if ((view != -1 && view != viewIndex_[ContentSlot]) || loadFailed_) {
        return;
    }
    pageLoaded_ = false;
    loadFailed_ = true;
    if (hasStatusView_) {
        if (activeSlot_ == ContentSlot) {
            ConstructSlot(StatusSlot);
            activeSlot_ = StatusSlot;
            // A hidden browser's views stay out of the drawing until it is shown.
            if (visible_) {
                SwitchDrawnViews(ContentSlot);
            }
        }
        Manager()->LoadHTMLIntoView(viewIndex_[StatusSlot], FilledStatusPage(true));
    }
    FinishedLoadingParams params(false);
    FireFinishedLoading(params);
}

void WebBrowser::OnJavaScriptConsoleMessage(int32_t, const String& source, int32_t line, const String& message)
{
    DebugLog("OnJavaScriptConsoleMessage - Filename: %s, LineNumber: %d, Message: %s", Logged(source).c_str(), line,
             Logged(message).c_str());
}

void WebBrowser::OnJavaScriptAlert(int32_t, const String& url, const String& message)
{
    DebugLog("OnJavaScriptAlert - URL: %s, Message: %s", Logged(url).c_str(), Logged(message).c_str());
}

void WebBrowser::RecreateView(int32_t view)
{
    for (const Slot slot : {ContentSlot, StatusSlot, NavigationBarSlot}) {
        if (viewIndex_[slot] != view) {
            continue;
        }
        DestroySlot(slot);
        ConstructSlot(slot);
        Manager()->MoveBindings(view, viewIndex_[slot]);
        // The new view takes the lost one's place in the drawing.
        if (visible_ && (slot == activeSlot_ || slot == NavigationBarSlot)) {
            Manager()->RefreshBrowserViews(this);
        }
    }
    Reload();
}

void WebBrowser::Reload() { LoadURL(ReloadURL()); }

String WebBrowser::ReloadURL() const
{
    String url = lastRequestedURL_;
    for (std::size_t i = 0; i < reloadParameterNames_.size(); ++i) {
        // A page's value (the sign-in token) must stay one value of the query, whatever it holds.
        const String name = PercentEncoded(reloadParameterNames_[i]);
        const String value = PercentEncoded(reloadParameterValues_[i]);
        const int32_t position = url.Find(name);
        if (position <= 0) {
            url = url + u"&" + name + u"=" + value;
            continue;
        }
        const int32_t start = url.Find(u"=", false, false, position) + 1;
        const int32_t ampersand = url.Find(u"&", false, false, start);
        const int32_t end = ampersand < 0 ? static_cast<int32_t>(url.Length()) : ampersand;
        const String old = url.Mid(static_cast<uint32_t>(start), static_cast<uint32_t>(std::max(end - start, 0)));
        if (!old.IsEmpty()) {
            url = url.Replace(old.CStr(), value.CStr(), false);
        }
    }
    return url;
}

void WebBrowser::SetReloadURLParameter(const String& name, const String& value)
{
    for (std::size_t i = 0; i < reloadParameterNames_.size(); ++i) {
        if (reloadParameterNames_[i] == name) {
            reloadParameterValues_[i] = value;
            return;
        }
    }
    reloadParameterNames_.push_back(name);
    reloadParameterValues_.push_back(value);
}

bool WebBrowser::Bind(const String& name, NativeFunction callback, void* userData)
{
    return BindToView(ContentSlot, name, callback, userData);
}

void WebBrowser::SetTrustedSite(const String& address)
{
    trustedOrigin_ = String(Engine::DocumentOrigin(WideToAnsi(address.CStr()).Get()).c_str());
    if (constructed_[ContentSlot]) {
        Manager()->SetViewTrustedOrigin(viewIndex_[ContentSlot], *trustedOrigin_);
    }
}

bool WebBrowser::BindToView(Slot slot, const String& name, NativeFunction callback, void* userData)
{
    return Manager()->Bind(viewIndex_[slot], name, callback, userData);
}

void WebBrowser::CallJavaScriptFunction(const String& objectName, const String& functionName,
                                        const JsonMemberList* arguments)
{
    Manager()->CallJavaScriptFunction(viewIndex_[ContentSlot], objectName, functionName, arguments);
}

void WebBrowser::ShowNavButtons(bool show)
{
    JsonMemberList arguments;
    arguments.Add(new JsonMember(String(), show));
    Manager()->CallJavaScriptFunction(viewIndex_[NavigationBarSlot], String(), u"ShowNavButtons", &arguments);
    navButtonsShown_ = show;
}

void WebBrowser::Show()
{
    if (visible_) {
        return;
    }
    Manager()->Show(this);
    visible_ = true;
    VisibilityChangedParams params(true);
    FireVisibilityChanged(params);
}

void WebBrowser::Hide()
{
    if (!visible_) {
        return;
    }
    if (Manager()) {
        Manager()->Hide(this);
    }
    visible_ = false;
    VisibilityChangedParams params(false);
    FireVisibilityChanged(params);
}

void WebBrowser::CloseByUser()
{
    Hide();
    FireClosedByUser();
}

void WebBrowser::SetAcceptsInput(bool accepts)
{
    if (accepts == acceptsInput_) {
        return;
    }
    acceptsInput_ = accepts;
    Manager()->Reserved1(viewIndex_[ContentSlot], accepts);
}

void WebBrowser::SetHasNavigationBar(bool hasNavigationBar)
{
    if (hasNavigationBar == hasNavigationBar_) {
        return;
    }
    WebBrowsersManager& manager = *Manager();
    if (hasNavigationBar) {
        hasNavigationBar_ = true;
        ConstructSlot(NavigationBarSlot);
        if (visible_) {
            manager.RemoveFromView(GetActiveViewIndex());
            manager.RefreshBrowserViews(this);
        }
        return;
    }
    mouseOverNavigationBar_ = false;
    if (visible_) {
        manager.RemoveFromView(viewIndex_[NavigationBarSlot]);
    }
    DestroySlot(NavigationBarSlot);
    hasNavigationBar_ = false;
}

void WebBrowser::SetRectangle(float x, float y, float width, float height)
{
    if (width > 0 && height > 0) {
        width_ = width;
        height_ = height;
    }
    if (x >= 0 && x <= 1 - width_ && y >= 0 && y <= 1 - height_) {
        x_ = x;
        y_ = y;
    }
}

bool WebBrowser::IsOverSlot(Slot slot, uint32_t x, uint32_t y) const
{
    const int64_t left = GetViewXPixels(slot);
    const int64_t top = GetViewYPixels(slot);
    return left <= x && x < left + GetViewWidthPixels(slot) && top <= y && y < top + GetViewHeightPixels(slot);
}

void WebBrowser::UpdateMouseOver(int32_t x, int32_t y)
{
    if (!visible_ || !acceptsInput_) {
        return;
    }
    // Window pixels count as unsigned: a pointer left of or above the window is over nothing.
    const auto ux = static_cast<uint32_t>(x);
    const auto uy = static_cast<uint32_t>(y);
    mouseOverContent_ = IsOverSlot(static_cast<Slot>(activeSlot_), ux, uy);
    mouseOverNavigationBar_ = !mouseOverContent_ && hasNavigationBar_ && IsOverSlot(NavigationBarSlot, ux, uy);
}

int32_t WebBrowser::GetMouseTargetViewIndex() const
{
    if (mouseOverNavigationBar_) {
        return viewIndex_[NavigationBarSlot];
    }
    return mouseOverContent_ ? GetActiveViewIndex() : -1;
}

int32_t WebBrowser::MouseTargetSlot() const
{
    return hasNavigationBar_ && mouseOverNavigationBar_ ? NavigationBarSlot : activeSlot_;
}

bool WebBrowser::InjectMouseMove(int32_t x, int32_t y)
{
    const auto slot = static_cast<Slot>(MouseTargetSlot());
    return Manager()->InjectMouseMoveIntoView(viewIndex_[slot], x - GetViewXPixels(slot), y - GetViewYPixels(slot));
}

bool WebBrowser::InjectMouseButton(int32_t button, bool pressed)
{
    return IsMouseOver() && Manager()->InjectMouseButtonIntoView(viewIndex_[MouseTargetSlot()], button, pressed);
}

bool WebBrowser::InjectMouseWheel(int32_t delta) { return Manager()->InjectMouseWheelIntoView(GetActiveViewIndex(), delta); }

bool WebBrowser::InjectKeyboardEvent(int32_t message, int32_t wparam, int32_t lparam)
{
    return Manager()->InjectKeyboardEventIntoView(GetActiveViewIndex(), message, wparam, lparam);
}

bool WebBrowser::InjectKeyMessage(int32_t message, int32_t key, int32_t keyData)
{
    return Manager()->InjectCharIntoView(GetActiveViewIndex(), message, key, keyData);
}

bool WebBrowser::InjectCharMessage(int32_t message, char16_t character)
{
    return Manager()->InjectKeyIntoView(GetActiveViewIndex(), message, character);
}

void WebBrowser::OnConnectionLost(const JsonMemberList*, void* browser) { Of(browser).OnFailLoading(-1); }
void WebBrowser::OnRetryLoading(const JsonMemberList*, void* browser) { Of(browser).Reload(); }
void WebBrowser::OnClose(const JsonMemberList*, void* browser) { Of(browser).CloseByUser(); }

void WebBrowser::OnBack(const JsonMemberList*, void* browser)
{
    WebBrowser& self = Of(browser);
    if (self.navButtonsShown_ && self.pageLoaded_) {
        Manager()->ViewGoBack(self.viewIndex_[ContentSlot]);
    }
}

void WebBrowser::OnRefresh(const JsonMemberList*, void* browser)
{
    WebBrowser& self = Of(browser);
    if (self.navButtonsShown_ && self.pageLoaded_) {
        Manager()->ViewReload(self.viewIndex_[ContentSlot]);
    }
}

void WebBrowser::OnForward(const JsonMemberList*, void* browser)
{
    WebBrowser& self = Of(browser);
    if (self.navButtonsShown_ && self.pageLoaded_) {
        Manager()->ViewGoForward(self.viewIndex_[ContentSlot]);
    }
}

void WebBrowser::AddGameBroadcasterKBButtonListener(EventCallback<GameBroadcasterKBButtonParams> callback,
                                                    void* userData)
{
    gameBroadcasterKBButton_.Add(callback, userData);
}

void WebBrowser::AddClosedByUserListener(EventCallback<ClosedByUserParams> callback, void* userData)
{
    closedByUser_.Add(callback, userData);
}

void WebBrowser::AddCloseKBButtonListener(EventCallback<CloseKBButtonParams> callback, void* userData)
{
    closeKBButton_.Add(callback, userData);
}

void WebBrowser::AddTriggerKBButtonListener(EventCallback<TriggerKBButtonParams> callback, void* userData)
{
    triggerKBButton_.Add(callback, userData);
}

void WebBrowser::AddReloadKBButtonListener(EventCallback<ReloadKBButtonParams> callback, void* userData)
{
    reloadKBButton_.Add(callback, userData);
}

void WebBrowser::AddFinishedLoadingListener(EventCallback<FinishedLoadingParams> callback, void* userData)
{
    finishedLoading_.Add(callback, userData);
}

void WebBrowser::AddVisibilityChangedListener(EventCallback<VisibilityChangedParams> callback, void* userData)
{
    visibilityChanged_.Add(callback, userData);
}

void WebBrowser::AddFileChooserVisibilityChangedListener(EventCallback<FileChooserVisibilityChangedParams> callback,
                                                         void* userData)
{
    fileChooserVisibilityChanged_.Add(callback, userData);
}

void WebBrowser::RemoveGameBroadcasterKBButtonListener(EventCallback<GameBroadcasterKBButtonParams> callback)
{
    gameBroadcasterKBButton_.Remove(callback);
}

void WebBrowser::RemoveClosedByUserListener(EventCallback<ClosedByUserParams> callback)
{
    closedByUser_.Remove(callback);
}

void WebBrowser::RemoveCloseKBButtonListener(EventCallback<CloseKBButtonParams> callback)
{
    closeKBButton_.Remove(callback);
}

void WebBrowser::RemoveTriggerKBButtonListener(EventCallback<TriggerKBButtonParams> callback)
{
    triggerKBButton_.Remove(callback);
}

void WebBrowser::RemoveReloadKBButtonListener(EventCallback<ReloadKBButtonParams> callback)
{
    reloadKBButton_.Remove(callback);
}

void WebBrowser::RemoveFinishedLoadingListener(EventCallback<FinishedLoadingParams> callback)
{
    finishedLoading_.Remove(callback);
}

void WebBrowser::RemoveVisibilityChangedListener(EventCallback<VisibilityChangedParams> callback)
{
    visibilityChanged_.Remove(callback);
}

void WebBrowser::RemoveFileChooserVisibilityChangedListener(EventCallback<FileChooserVisibilityChangedParams> callback)
{
    fileChooserVisibilityChanged_.Remove(callback);
}

void WebBrowser::FireGameBroadcasterKBButton(GameBroadcasterKBButtonParams& params)
{
    gameBroadcasterKBButton_.Fire(&params);
}
void WebBrowser::FireGameBroadcasterKBButton() { FireDefault(gameBroadcasterKBButton_); }

void WebBrowser::FireClosedByUser(ClosedByUserParams& params) { closedByUser_.Fire(&params); }
void WebBrowser::FireClosedByUser() { FireDefault(closedByUser_); }

void WebBrowser::FireCloseKBButton(CloseKBButtonParams& params) { closeKBButton_.Fire(&params); }
void WebBrowser::FireCloseKBButton() { FireDefault(closeKBButton_); }

void WebBrowser::FireTriggerKBButton(TriggerKBButtonParams& params) { triggerKBButton_.Fire(&params); }
void WebBrowser::FireTriggerKBButton() { FireDefault(triggerKBButton_); }

void WebBrowser::FireReloadKBButton(ReloadKBButtonParams& params) { reloadKBButton_.Fire(&params); }
void WebBrowser::FireReloadKBButton() { FireDefault(reloadKBButton_); }

void WebBrowser::FireFinishedLoading(FinishedLoadingParams& params) { finishedLoading_.Fire(&params); }
void WebBrowser::FireFinishedLoading() { FireDefault(finishedLoading_); }

void WebBrowser::FireVisibilityChanged(VisibilityChangedParams& params) { visibilityChanged_.Fire(&params); }
void WebBrowser::FireVisibilityChanged() { FireDefault(visibilityChanged_); }

void WebBrowser::FireFileChooserVisibilityChanged(FileChooserVisibilityChangedParams& params)
{
    fileChooserVisibilityChanged_.Fire(&params);
}
void WebBrowser::FireFileChooserVisibilityChanged() { FireDefault(fileChooserVisibilityChanged_); }

void WebBrowser::Reserved1(int32_t, int32_t) {}
String WebBrowser::Reserved2(int32_t) { return String(); }
void WebBrowser::Reserved3(int32_t) {}

} // namespace NexluminaBootStrapper
