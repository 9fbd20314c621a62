#pragma once

#include "base/ListenerList.h"
#include "base/String.h"
#include "json/JsonMemberList.h"
#include "json/JsonObjectSerializable.h"
#include "webui/NativeCall.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace NexluminaBootStrapper {

// One logical browser of the window: a rectangle in window fractions that shows the content view
// with the requested page, a status view (the loading or connect-failure page) while that page is
// not there, and a navigation bar framing the content. It reaches its views only through the
// manager, with which it is registered while it lives. Main thread only.
class WebBrowser {
public:
    enum Slot : int32_t { ContentSlot = 0, StatusSlot = 1, NavigationBarSlot = 2 };

    // The parameter object of an event that carries nothing.
    class EmptyEventParams : public JsonObjectSerializable {
    public:
        String GetTypeName() const override { return String(typeName_); }
        JsonObject* ToJsonObject() const override { return nullptr; }
        String ToJsonString() const override { return String(u"{}"); }

    protected:
        explicit EmptyEventParams(const char16_t* typeName) : typeName_(typeName) {}

    private:
        const char16_t* typeName_;
    };

    // The JSON text of an event parameter object with one flag: {"Name":true}.
    static String FlagJsonText(const char16_t* name, bool value);

    class GameBroadcasterKBButtonParams : public EmptyEventParams {
    public:
        GameBroadcasterKBButtonParams() : EmptyEventParams(u"GameBroadcasterKBButtonParams") {}
    };
    class ClosedByUserParams : public EmptyEventParams {
    public:
        ClosedByUserParams() : EmptyEventParams(u"ClosedByUserParams") {}
    };
    class CloseKBButtonParams : public EmptyEventParams {
    public:
        CloseKBButtonParams() : EmptyEventParams(u"CloseKBButtonParams") {}
    };
    class TriggerKBButtonParams : public EmptyEventParams {
    public:
        TriggerKBButtonParams() : EmptyEventParams(u"TriggerKBButtonParams") {}
    };
    class ReloadKBButtonParams : public EmptyEventParams {
    public:
        ReloadKBButtonParams() : EmptyEventParams(u"ReloadKBButtonParams") {}
    };
    class FinishedLoadingParams : public JsonObjectSerializable {
    public:
        explicit FinishedLoadingParams(bool success = false) : Success(success) {}
        String GetTypeName() const override { return String(u"FinishedLoadingParams"); }
        JsonObject* ToJsonObject() const override { return nullptr; }
        String ToJsonString() const override { return FlagJsonText(u"Success", Success); }
        bool Success;
    };
    class VisibilityChangedParams : public JsonObjectSerializable {
    public:
        explicit VisibilityChangedParams(bool visible = false) : Visible(visible) {}
        String GetTypeName() const override { return String(u"VisibilityChangedParams"); }
        JsonObject* ToJsonObject() const override { return nullptr; }
        String ToJsonString() const override { return FlagJsonText(u"Visible", Visible); }
        bool Visible;
    };
    class FileChooserVisibilityChangedParams : public JsonObjectSerializable {
    public:
        explicit FileChooserVisibilityChangedParams(bool visible = false) : Visible(visible) {}
        String GetTypeName() const override { return String(u"FileChooserVisibilityChangedParams"); }
        JsonObject* ToJsonObject() const override { return nullptr; }
        String ToJsonString() const override { return FlagJsonText(u"Visible", Visible); }
        bool Visible;
    };

    // Builds the navigation-bar view (when it has one), the content view and the status view
    // (when it has one) and registers with the manager, which must exist. Hidden, nothing loaded.
    WebBrowser(float x, float y, float width, float height, bool hasNavigationBar, bool showNavButtonsOnLoad,
               bool hasStatusView, const String& name, bool transparentContent, bool staysOnTop);
    virtual ~WebBrowser();
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;

    // Loading. The status view shows the loading page until the content has loaded, and the
    // connect-failure page when it failed; -1 stands for any view of the browser.
    virtual void LoadURL(const String& url);
    // Loads the last requested URL again with the reload parameters written into it.
    virtual void Reload();
    // A query parameter that reloads write into the URL; a name held already (ignoring case) gets
    // the new value.
    virtual void SetReloadURLParameter(const String& name, const String& value);
    void OnFinishLoading(int32_t view);
    virtual void OnFailLoading(int32_t view);
    virtual void OnJavaScriptConsoleMessage(int32_t view, const String& source, int32_t line, const String& message);
    void OnJavaScriptAlert(int32_t view, const String& url, const String& message);
    // The engine lost the view: the slot that held it gets a new view, with the functions and the
    // trusted origin of the lost one, and the page is reloaded.
    void RecreateView(int32_t view);
    // A user's retry while views of the browser could not be made: they are asked for again, with
    // the page reloaded when one was asked for. Nothing while all its views are made.
    void RetryUnmadeViews();
    bool IsPageLoaded() const { return pageLoaded_; }
    String GetLastRequestedURL() const { return lastRequestedURL_; }

    // Page functions of the content view (or of a slot's view), with their user data.
    bool Bind(const String& name, NativeFunction callback, void* userData);
    bool BindToView(Slot slot, const String& name, NativeFunction callback, void* userData);
    // Only top-level documents of the origin of this address may call the content view's
    // functions, and the bridge script in its pages takes messages from that origin alone.
    void SetTrustedSite(const String& address);
    // A function of the content view's page; the arguments stay the caller's.
    virtual void CallJavaScriptFunction(const String& objectName, const String& functionName,
                                        const JsonMemberList* arguments);

    virtual void Show();
    virtual void Hide();
    bool IsVisible() const { return visible_; }
    // Hides the browser and fires ClosedByUser.
    void CloseByUser();
    bool AcceptsInput() const { return acceptsInput_; }
    void SetAcceptsInput(bool accepts);
    bool StaysOnTop() const { return staysOnTop_; }
    bool HasNavigationBar() const { return hasNavigationBar_; }
    // Builds or ends the navigation-bar view; the content keeps its rectangle until the views are
    // resized.
    void SetHasNavigationBar(bool hasNavigationBar);
    bool NavButtonsShown() const { return navButtonsShown_; }
    bool IsContentTransparent() const { return transparentContent_; }
    void SetContentTransparent(bool transparent) { transparentContent_ = transparent; }
    // A size is taken only when both sides are above 0, a place only when the browser then lies
    // within the window; the views keep theirs until they are resized.
    void SetRectangle(float x, float y, float width, float height);

    // The views: their indices stay stored after a view is destroyed.
    int32_t GetViewIndex(Slot slot) const { return viewIndex_[slot]; }
    int32_t GetActiveSlot() const { return activeSlot_; }
    int32_t GetActiveViewIndex() const { return viewIndex_[activeSlot_]; }
    bool OwnsViewIndex(int32_t view) const;
    // The views of the constructed slots take the browser's rectangle in the window's new size.
    void ResizeViews();
    // A slot's rectangle in window pixels.
    int32_t GetViewXPixels(Slot slot) const;
    int32_t GetViewYPixels(Slot slot) const;
    int32_t GetViewWidthPixels(Slot slot) const;
    int32_t GetViewHeightPixels(Slot slot) const;

    // Mouse tracking and input, in window pixels.
    void UpdateMouseOver(int32_t x, int32_t y);
    bool IsMouseOver() const { return mouseOverContent_ || mouseOverNavigationBar_; }
    // The view under the pointer; -1 when it is over none.
    int32_t GetMouseTargetViewIndex() const;
    bool InjectMouseMove(int32_t x, int32_t y);
    bool InjectMouseButton(int32_t button, bool pressed);
    bool InjectMouseWheel(int32_t delta);
    bool InjectKeyboardEvent(int32_t message, int32_t wparam, int32_t lparam);
    // Keys by macOS key code, for the active view (see WebBrowsersManager::InjectKeyMessage).
    bool InjectKeyMessage(int32_t message, int32_t key, int32_t keyData);
    bool InjectCharMessage(int32_t message, char16_t character);

    // Shortcut keys as virtual-key codes; 0 is none.
    void SetGameBroadcasterKey(int32_t key) { gameBroadcasterKey_ = key; }
    void SetCloseKey(int32_t key) { closeKey_ = key; }
    void SetToggleKey(int32_t key) { toggleKey_ = key; }
    void SetReloadKey(int32_t key) { reloadKey_ = key; }
    int32_t GetGameBroadcasterKey() const { return gameBroadcasterKey_; }
    int32_t GetCloseKey() const { return closeKey_; }
    int32_t GetToggleKey() const { return toggleKey_; }
    int32_t GetReloadKey() const { return reloadKey_; }

    // The texts that turn the navigation bar's links into bridge calls.
    static void GetJavaScriptCallWrappers(String& start, String& end);
    // Enables or disables the navigation bar's back, forward and reload buttons.
    void ShowNavButtons(bool show);

    // Events: listeners are called in subscription order with the parameter object.
    void AddGameBroadcasterKBButtonListener(EventCallback<GameBroadcasterKBButtonParams> callback, void* userData);
    void AddClosedByUserListener(EventCallback<ClosedByUserParams> callback, void* userData);
    void AddCloseKBButtonListener(EventCallback<CloseKBButtonParams> callback, void* userData);
    void AddTriggerKBButtonListener(EventCallback<TriggerKBButtonParams> callback, void* userData);
    void AddReloadKBButtonListener(EventCallback<ReloadKBButtonParams> callback, void* userData);
    void AddFinishedLoadingListener(EventCallback<FinishedLoadingParams> callback, void* userData);
    void AddVisibilityChangedListener(EventCallback<VisibilityChangedParams> callback, void* userData);
    void AddFileChooserVisibilityChangedListener(EventCallback<FileChooserVisibilityChangedParams> callback,
                                                 void* userData);
    // Each removes every entry of the callback, whatever its user data; also while the event fires.
    void RemoveGameBroadcasterKBButtonListener(EventCallback<GameBroadcasterKBButtonParams> callback);
    void RemoveClosedByUserListener(EventCallback<ClosedByUserParams> callback);
    void RemoveCloseKBButtonListener(EventCallback<CloseKBButtonParams> callback);
    void RemoveTriggerKBButtonListener(EventCallback<TriggerKBButtonParams> callback);
    void RemoveReloadKBButtonListener(EventCallback<ReloadKBButtonParams> callback);
    void RemoveFinishedLoadingListener(EventCallback<FinishedLoadingParams> callback);
    void RemoveVisibilityChangedListener(EventCallback<VisibilityChangedParams> callback);
    void RemoveFileChooserVisibilityChangedListener(EventCallback<FileChooserVisibilityChangedParams> callback);
    // Each fires with the given parameter object or, without one, with a default object (its
    // flag, where it has one, false).
    void FireGameBroadcasterKBButton(GameBroadcasterKBButtonParams& params);
    void FireGameBroadcasterKBButton();
    void FireClosedByUser(ClosedByUserParams& params);
    void FireClosedByUser();
    void FireCloseKBButton(CloseKBButtonParams& params);
    void FireCloseKBButton();
    void FireTriggerKBButton(TriggerKBButtonParams& params);
    void FireTriggerKBButton();
    void FireReloadKBButton(ReloadKBButtonParams& params);
    void FireReloadKBButton();
    void FireFinishedLoading(FinishedLoadingParams& params);
    void FireFinishedLoading();
    void FireVisibilityChanged(VisibilityChangedParams& params);
    void FireVisibilityChanged();
    void FireFileChooserVisibilityChanged(FileChooserVisibilityChangedParams& params);
    void FireFileChooserVisibilityChanged();

    // Hooks for browsers of other kinds; empty here.
    virtual void Reserved1(int32_t first, int32_t second);
    virtual String Reserved2(int32_t argument);
    virtual void Reserved3(int32_t argument);

private:
    struct Fractions {
        float left;
        float top;
        float width;
        float height;
    };

    Fractions SlotRectangle(Slot slot) const;
    void ConstructSlot(Slot slot);
    // Asks the manager for the view of a slot under its view index, with its page and functions.
    void MakeSlotView(Slot slot);
    void MakeUnmadeSlots();
    void DestroySlot(Slot slot);
    // Takes the given slot's view and the navigation bar out of the drawing and puts the browser's
    // views back in its place.
    void SwitchDrawnViews(Slot previous);
    String FilledNavigationBarPage(bool withCalls) const;
    String FilledStatusPage(bool failed) const;
    String ReloadURL() const;
    int32_t MouseTargetSlot() const;
    bool IsOverSlot(Slot slot, uint32_t x, uint32_t y) const;

    static void OnConnectionLost(const JsonMemberList* parameters, void* browser);
    static void OnRetryLoading(const JsonMemberList* parameters, void* browser);
    static void OnClose(const JsonMemberList* parameters, void* browser);
    static void OnBack(const JsonMemberList* parameters, void* browser);
    static void OnRefresh(const JsonMemberList* parameters, void* browser);
    static void OnForward(const JsonMemberList* parameters, void* browser);

    float x_;
    float y_;
    float width_;
    float height_;
    bool visible_ = false;
    bool acceptsInput_ = true;
    bool hasStatusView_;
    String name_;
    int32_t activeSlot_ = ContentSlot;
    std::array<bool, 3> constructed_ = {false, false, false};
    std::array<int32_t, 3> viewIndex_ = {-1, -1, -1};
    bool loadFailed_ = false;
    bool pageLoaded_ = false;
    String lastRequestedURL_;
    std::optional<String> trustedOrigin_;
    bool hasNavigationBar_;
    bool showNavButtonsOnLoad_;
    bool navButtonsShown_ = false;
    bool staysOnTop_;
    bool transparentContent_;
    std::vector<String> reloadParameterNames_;
    std::vector<String> reloadParameterValues_;
    int32_t gameBroadcasterKey_ = 0;
    int32_t closeKey_ = 0;
    int32_t toggleKey_ = 0;
    int32_t reloadKey_ = 0;
    bool mouseOverContent_ = true;
    bool mouseOverNavigationBar_ = false;
    ListenerList<GameBroadcasterKBButtonParams> gameBroadcasterKBButton_;
    ListenerList<ClosedByUserParams> closedByUser_;
    ListenerList<CloseKBButtonParams> closeKBButton_;
    ListenerList<TriggerKBButtonParams> triggerKBButton_;
    ListenerList<ReloadKBButtonParams> reloadKBButton_;
    ListenerList<FinishedLoadingParams> finishedLoading_;
    ListenerList<VisibilityChangedParams> visibilityChanged_;
    ListenerList<FileChooserVisibilityChangedParams> fileChooserVisibilityChanged_;
};

} // namespace NexluminaBootStrapper
