#pragma once

#include "base/ListenerList.h"
#include "base/String.h"
#include "json/JsonObjectSerializable.h"
#include "webui/WebBrowser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NexluminaBootStrapper {

class Event;
class JsonMemberList;
class JsonObject;
class NexluminaConn;
class Uuid;

// The native side of the platform's overlay page, which in the launcher is the whole user
// interface: the whole-window browser that shows it, its open state and the page's passive
// display, two pop-up browsers, the native functions that the page calls and the page calls that
// native code makes. The connection makes it once the web browsers manager exists and keeps it.
// In bootstrapper mode an open overlay never closes. Main thread only.
class Overlay {
public:
    // Key codes of the overlay browser's shortcuts.
    static constexpr int32_t GameBroadcasterKey = 27;
    static constexpr int32_t CloseKey = 121;
    static constexpr int32_t ToggleKey = 122;
    // Seconds within which a guarded toggle ignores another.
    static constexpr double ToggleGuardSeconds = 0.3;

    class OverlayToggledParams final : public JsonObjectSerializable {
    public:
        explicit OverlayToggledParams(bool opened) : Opened(opened) {}
        String GetTypeName() const override { return String(u"OverlayToggledParams"); }
        JsonObject* ToJsonObject() const override { return nullptr; }
        String ToJsonString() const override;
        bool Opened;
    };
    class OverlayFinishedLoadingParams final : public JsonObjectSerializable {
    public:
        String GetTypeName() const override { return String(u"OverlayFinishedLoadingParams"); }
        JsonObject* ToJsonObject() const override { return nullptr; }
        String ToJsonString() const override { return String(u"{}"); }
    };
    // A notification that the page hands to native code.
    class NotificationRedirectionParams final : public JsonObjectSerializable {
    public:
        NotificationRedirectionParams(const String& typeName, const String& type, const String& htmlText,
                                      const String& id)
            : typeName(typeName), type(type), htmlText(htmlText), id(id)
        {
        }
        String GetTypeName() const override { return String(u"NotificationRedirectionParams"); }
        JsonObject* ToJsonObject() const override { return nullptr; }
        // The four texts as JSON strings, in field order, without spaces.
        String ToJsonString() const override;
        String typeName;
        String type;
        String htmlText;
        String id;
    };

    // Makes the browser, binds the page's native functions, loads the page and opens.
    explicit Overlay(NexluminaConn& connection);
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
    ~Overlay();

    WebBrowser* GetWebBrowser() const { return overlayBrowser_.get(); }
    WebBrowser* GetPaymentsBrowser() const { return paymentsBrowser_.get(); }
    WebBrowser* GetProfileBrowser() const { return profileBrowser_.get(); }
    // The browser's page has loaded.
    bool IsPageReady() const;
    // The overlay site's address with the game, the client key and the platform.
    String BuildOverlayUrl() const;
    void LoadOverlayPage();
    // Reloads the page so that it signs in with the token.
    void LoginWithAuthToken(const Uuid& token);

    // Set by the page when the user asks to play; the launcher reads and clears it.
    bool IsLaunchGo() const { return launchIsGo_; }
    void SetLaunchIsGo(bool launchIsGo) { launchIsGo_ = launchIsGo; }
    void SetBootStrapperUpdate(bool required, int32_t version);
    bool IsBootStrapperUpdateRequired() const { return bootStrapperUpdateRequired_; }
    // The platform identity for the page's external sign-in.
    void BeginExternalAuthentication();

    // Visibility. Opening shows the browser and lets it take input; it does nothing once the
    // forced relaunch has run out.
    void Open();
    void Close();
    void Toggle();
    void CloseIfAllowed();
    bool CanClose() const;
    bool IsOpen() const { return isOpen_; }
    // The page's passive display: visible while closed, but not an input target.
    void Show();
    void Hide();
    bool IsShownByPage() const { return shownByPage_; }
    void SetIsLinkingAccount(bool linkingAccount);
    bool KeepsOpenWhileSignedOut() const { return keepOpenWhileSignedOut_; }
    void SetKeepOpenWhileSignedOut(bool keepOpen);
    // "ShowOverlay" or "HideOverlay" to a loaded page.
    void ShowOrHideOverlay();
    // Pop-up browsers; they load only absolute http and https addresses, and refuse any other with
    // a log line. The open state does not change.
    void ShowPaymentsBrowser(const String& url);
    void ShowProfileBrowser(const String& url);
    void ClosePaymentsBrowser();
    void CloseProfileBrowser();
    void Tick(float dt);
    // A toggle that ignores repeats within the guard time.
    void ToggleGuarded();
    void SetReloadKey(int32_t virtualKey);

    // Events.
    void AddOverlayToggledListener(EventCallback<OverlayToggledParams> callback, void* userData);
    void RemoveOverlayToggledListener(EventCallback<OverlayToggledParams> callback);
    // "ShowOverlay" or "HideOverlay" first, then the listeners.
    void FireOverlayToggled(OverlayToggledParams& params);
    void AddOverlayFinishedLoadingListener(EventCallback<OverlayFinishedLoadingParams> callback, void* userData);
    void RemoveOverlayFinishedLoadingListener(EventCallback<OverlayFinishedLoadingParams> callback);
    void FireOverlayFinishedLoading();
    void AddNotificationRedirectionListener(EventCallback<NotificationRedirectionParams> callback, void* userData);
    void RemoveNotificationRedirectionListener(EventCallback<NotificationRedirectionParams> callback);
    void FireNotificationRedirection(NotificationRedirectionParams& params);

    // The mirror of the launcher's status: each setter calls the page only when its value changed,
    // so that repeated reports of the same state cost nothing. The status text compares ignoring
    // case, and reaches only a loaded page (the load handler sends it again).
    void SetStatusText(const String& text, bool force);
    void SetProgressBytes(uint64_t total, uint64_t done);
    // A change of the flag alone is neither sent nor kept.
    void SetProgress(float fraction, bool minimumInstalled);
    void SetGameVersionText(const String& text);
    // Stores the text when it changed (ignoring case) or when forced, and only then asks the page.
    void ShowBootStrapperConfirmation(const String& text, bool force);
    // The page calls that send the mirror's values.
    void OnBootStrapperStatusChanged();
    void BootStrapperProgressByteChanged();
    void BootStrapperProgressChanged();
    void BootStrapperGameVersion();
    // The minimum to play is installed: the page may offer the launch button.
    void ReadyLaunchButton();

    // The saved login towards the page ("LoginData", only when one can be read) and from it. A
    // login that could not be saved is told to the page as the failure LoginNotSavedFailure.
    static constexpr char16_t LoginNotSavedFailure[] = u"LoginInfoNotSaved";
    void SendLoginData(bool first, bool second);
    void SaveLoginInfo(const String& first, const String& second, bool autoLogin);
    // Writes a saved login that can be read again with the new flag; one that cannot (another
    // key, damage) is left as it is.
    void SetAutoLogin(bool autoLogin);

    // Page calls with their arguments.
    void ExternalAuthentication(bool failed, const unsigned char* block, int32_t blockLength, const String& accountId,
                                const String& accountId2, const String& displayName, const String& displayName2,
                                int32_t accountType, const String& extra1, const String& extra2);
    // "OnNexluminaEvent" with the event's name and a copy of its record.
    void OnNexluminaEvent(const Event& event);
    // "OnNexluminaEvents" with one such object per event, in order.
    void OnNexluminaEvents(const Event* const* events, uint32_t count);
    // "OnNexluminaEventFailure" with the failure's name.
    void OnNexluminaEventFailure(const String& name);
    void OnForceRelaunchStatusChanged(const String& text, int32_t seconds);
    // Opens the overlay first.
    void ShowInAppPurchaseBuyCredit(int32_t amount, const String& first, const String& second);
    void OpenInAppPurchaseConfirmationView(const String& first, int32_t amount, const String& second,
                                           const String& third);
    void ShowGameSessionDialogByName(const String& name, const Uuid& gameSession);
    void DisableNotification();
    void EnableNotification();
    void ShowSessions(int32_t number, const String& first, const String& second);
    void ShowOverlayLeaderboardByName(const String& name);
    void ShowOverlayPlayerProfile(const String& text);
    void ReportPlayer(const String& text);
    void ResetToDefaultPicture(const String& text);
    void AdminChangeGamerName(const String& first, const String& second);
    void BuyCreditPackByID(int32_t id);
    // A page function of the overlay's browser; the arguments (null for none) are consumed.
    void CallPageFunction(const char16_t* name, std::unique_ptr<JsonMemberList> arguments = nullptr);

    // Native functions that the page calls (owner: the overlay, or the connection where noted).
    static void OnBeginPayment(const JsonMemberList* arguments, void* overlay);
    static void OnDisplayProfile(const JsonMemberList* arguments, void* overlay);
    static void OnSetIsLinkingAccount(const JsonMemberList* arguments, void* overlay);
    static void OnSetLaunchIsGo(const JsonMemberList* arguments, void* overlay);
    // The names that the page may call and that change nothing.
    static void OnIgnoredCall(const JsonMemberList* arguments, void* owner);
    static void OnHide(const JsonMemberList* arguments, void* overlay);
    static void OnShow(const JsonMemberList* arguments, void* overlay);
    static void OnLoginChange(const JsonMemberList* arguments, void* connection);
    static void OnAutoLoginChange(const JsonMemberList* arguments, void* connection);
    static void OnLoginInfo(const JsonMemberList* arguments, void* connection);
    static void OnRequestLoginInfo(const JsonMemberList* arguments, void* connection);
    static void OnToggle(const JsonMemberList* arguments, void* overlay);
    static void OnToggleOn(const JsonMemberList* arguments, void* overlay);
    static void OnToggleOff(const JsonMemberList* arguments, void* overlay);
    static void OnVerifyCache(const JsonMemberList* arguments, void* connection);
    static void OnOpenDefaultBrowser(const JsonMemberList* arguments, void* connection);
    static void OnNotificationRedirection(const JsonMemberList* arguments, void* overlay);
    static void OnBeginExternalAuthentication(const JsonMemberList* arguments, void* overlay);
    static void OnConnectionLost(const JsonMemberList* arguments, void* connection);
    static void OnBaseContainerURL(String url, void* connection);

    // Handlers of the browser's events.
    static void OnLauncherPageLoaded(WebBrowser::FinishedLoadingParams* params, void* overlay);
    static void OnGameBroadcasterKey(WebBrowser::GameBroadcasterKBButtonParams* params, void* overlay);
    static void OnCloseKey(WebBrowser::CloseKBButtonParams* params, void* overlay);
    static void OnToggleKey(WebBrowser::TriggerKBButtonParams* params, void* overlay);
    // Forgets who is signed in, without telling anyone.
    static void OnReloadKey(WebBrowser::ReloadKBButtonParams* params, void* connection);

private:
    void BindConstructorFunctions();
    void BindPageFunctions();
    void BindLoadedPageFunctions();
    void OnPageLoaded();
    // Makes a pop-up browser when there is none, loads the address and shows it.
    void ShowPopupBrowser(std::unique_ptr<WebBrowser>& browser, const String& url, bool payments);
    static void OnPaymentsClosedByUser(WebBrowser::ClosedByUserParams* params, void* overlay);
    static void OnProfileClosedByUser(WebBrowser::ClosedByUserParams* params, void* overlay);

    NexluminaConn& connection_;
    bool launchIsGo_ = false;
    bool isOpen_ = false;
    bool shownByPage_ = false;
    bool keepOpenWhileSignedOut_ = true;
    bool bootStrapperUpdateRequired_ = false;
    int32_t newBootStrapperVersion_ = 0;
    float toggleGuardTime_ = 0.0f;
    bool toggleGuard_ = false;
    String statusText_;
    float progress_ = 0.0f;
    uint64_t bytesTotal_ = 0;
    uint64_t bytesDone_ = 0;
    bool minimumInstalled_ = false;
    String gameVersionText_;
    std::unique_ptr<WebBrowser> overlayBrowser_;
    std::unique_ptr<WebBrowser> paymentsBrowser_;
    std::unique_ptr<WebBrowser> profileBrowser_;
    // Pop-up browsers closed by their own ClosedByUser event, deleted once the event is delivered.
    std::vector<std::unique_ptr<WebBrowser>> closedBrowsers_;
    bool paymentsShown_ = false;
    bool linkingAccount_ = false;
    ListenerList<OverlayToggledParams> overlayToggledListeners_;
    ListenerList<OverlayFinishedLoadingParams> overlayFinishedLoadingListeners_;
    ListenerList<NotificationRedirectionParams> notificationRedirectionListeners_;
};

} // namespace NexluminaBootStrapper
