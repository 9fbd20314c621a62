/*
 * Runs the overlay page in one main browser and opens a payments and a profile popup beside it on
 * request. Construction registers the key and load listeners, binds the page's functions, loads
 * the page and opens the overlay; each successful load then starts sign-in where needed and tells
 * the page the versions. Two flags share the main browser: isOpen_ means the user has the overlay
 * open with input, shownByPage_ keeps it visible without input after closing. Tick must run
 * regularly, because it frees popups the user closed and ends the toggle guard.
 */
#include "connection/Overlay.h"

#include "base/DebugLog.h"
#include "base/HideQueryValues.h"
#include "base/PercentEncoding.h"
#include "base/TextConversion.h"
#include "connection/ForceRelaunch.h"
#include "connection/NexluminaConn.h"
#include "connection/PageArguments.h"
#include "connection/PlatformOnlineData.h"
#include "json/JsonText.h"
#include "json/Uuid.h"
#include "platform/SystemBrowser.h"

namespace NexluminaBootStrapper {

String Overlay::OverlayToggledParams::ToJsonString() const
{
    return WebBrowser::FlagJsonText(u"Opened", Opened);
}

String Overlay::NotificationRedirectionParams::ToJsonString() const
{
    // Escaping keeps a quote or backslash inside a notification text from ending its JSON string
    // early.
    const auto quoted = [](const String& text) { return String(u"\"") + JsonEscape(text) + u"\""; };
    return String(u"{\"typeName\":") + quoted(typeName) + u",\"type\":" + quoted(type) + u",\"htmlText\":" +
           quoted(htmlText) + u",\"id\":" + quoted(id) + u"}";
}

Overlay::Overlay(NexluminaConn& connection)
    : connection_(connection),
      overlayBrowser_(std::make_unique<WebBrowser>(0.0f, 0.0f, 1.0f, 1.0f, false, false, true,
                                                   String(u"Nexlumina Overlay"), true, true))
{
    overlayBrowser_->AddFinishedLoadingListener(&OnLauncherPageLoaded, this);
    overlayBrowser_->AddCloseKBButtonListener(&OnCloseKey, this);
    overlayBrowser_->SetCloseKey(CloseKey);
    overlayBrowser_->AddGameBroadcasterKBButtonListener(&OnGameBroadcasterKey, this);
    overlayBrowser_->SetGameBroadcasterKey(GameBroadcasterKey);
    overlayBrowser_->AddTriggerKBButtonListener(&OnToggleKey, this);
    overlayBrowser_->SetToggleKey(ToggleKey);
    // This handler gets the connection as its user data, while the others get the overlay, so it
    // must not cast the pointer to Overlay.
    overlayBrowser_->AddReloadKBButtonListener(&OnReloadKey, &connection_);
    // Whatever else the browser comes to show (a followed link, a redirect, a frame of another
    // site) must not drive the launcher.
    overlayBrowser_->SetTrustedSite(connection_.GetSettings().GetOverlayUrl());
    BindConstructorFunctions();
    BindPageFunctions();
    // Loading starts after the listeners, the trusted site and the functions are in place, so that
    // the finished-loading notice finds its handler.
    LoadOverlayPage();
    // The toggle notice fired here comes before the creator of the overlay can have added a
    // listener.
    Open();
}

Overlay::~Overlay() = default;

bool Overlay::IsPageReady() const
{
    return overlayBrowser_ != nullptr && overlayBrowser_->IsPageLoaded();
}

String Overlay::BuildOverlayUrl() const
{
    // The result already holds a question mark, so further values are appended with an ampersand,
    // and the configured overlay address must not bring a query of its own.
    return connection_.GetSettings().GetOverlayUrl() + u"?gameId=" + connection_.GetGameIdRef().ToString() +
           u"&clientKey=" + connection_.GetClientKey().ToString() + u"&platform=" +
           connection_.BuildPlatformParams() + u"&IsGameOverlay=false";
}

void Overlay::LoadOverlayPage()
{
    overlayBrowser_->LoadURL(BuildOverlayUrl());
}

void Overlay::LoginWithAuthToken(const Uuid& token)
{
    // The token of the command line is one value of the query, whatever it holds.
    overlayBrowser_->LoadURL(BuildOverlayUrl() + u"&authToken=" + PercentEncoded(token.ToString()) +
                             u"&SteamLOgin=true");
    SendLoginData(true, true);
}

void Overlay::SetBootStrapperUpdate(bool required, int32_t version)
{
    // The values are only stored. OnPageLoaded reads them, so a change made after the page has
    // loaded shows at the next load.
    bootStrapperUpdateRequired_ = required;
    newBootStrapperVersion_ = version;
}

void Overlay::BeginExternalAuthentication()
{
    if (PlatformOnlineData* onlineData = connection_.GetPlatformOnlineData()) {
        onlineData->StartExternalAuthentication();
    }
}

void Overlay::OnLauncherPageLoaded(WebBrowser::FinishedLoadingParams* params, void* overlay)
{
    // A failed load ends here: no sign-in starts, no version is sent and no finished-loading
    // notice fires.
    if (params != nullptr && params->Success) {
        static_cast<Overlay*>(overlay)->OnPageLoaded();
    }
}

// Runs again after every successful load, including the one that LoginWithAuthToken causes, so
// each step must bear repeating.
void Overlay::OnPageLoaded()
{
    if (connection_.IsLoggedIn()) {
        CallPageFunction(u"checkForWarning");
        CallPageFunction(u"ClientBrowserFinishedLoading");
    } else if (connection_.IsBootStrapper() && bootStrapperUpdateRequired_) {
        // A required update takes the place of the platform sign-in, which is not started in this
        // case. A user already signed in goes through the branch above, yet still gets the update
        // notice further down.
        ExternalAuthentication(true, nullptr, 0, String(), String(), String(), String(), 0, String(), String());
    } else {
        BeginExternalAuthentication();
    }
    BindLoadedPageFunctions();
    const int32_t bootStrapperVersion = connection_.GetBootStrapperVersion();
    if (!connection_.IsBootStrapper()) {
        CallPageFunction(u"SetMajorVersion", PageArguments(connection_.GetGameMajorVersion()));
    } else {
        // With version 3 and a required update to 5, the page gets SetBootStrapperVersion(3) and
        // then the download call with (3, 5). A negative version means no bootstrapper, and the
        // page gets the game's major version instead.
        CallPageFunction(u"SetBootStrapperVersion", PageArguments(bootStrapperVersion));
        if (bootStrapperUpdateRequired_) {
            CallPageFunction(u"ShowBootStrapperUIForDownloadingNewBootStrapper",
                             PageArguments(bootStrapperVersion, newBootStrapperVersion_));
        }
    }
    OnBootStrapperStatusChanged();
    // Fired last, so that listeners find a page that already knows its versions.
    FireOverlayFinishedLoading();
}

void Overlay::Open()
{
    if (isOpen_ || ForceRelaunch(connection_).IsCountdownIdle()) {
        return;
    }
    isOpen_ = true;
    overlayBrowser_->SetAcceptsInput(true);
    overlayBrowser_->Show();
    // Close destroys the payments browser, so one found here was asked for while the overlay was
    // closed.
    if (paymentsBrowser_ != nullptr && paymentsShown_) {
        paymentsBrowser_->SetAcceptsInput(true);
        paymentsBrowser_->Show();
    }
    OverlayToggledParams params(true);
    FireOverlayToggled(params);
}

void Overlay::Close()
{
    // Repeats the bootstrapper test of CanClose because SetKeepOpenWhileSignedOut calls Close
    // directly.
    if (connection_.IsBootStrapper() || !isOpen_) {
        return;
    }
    isOpen_ = false;
    // After Open, Show and Close the browser stays visible but takes no input; a later Hide then
    // removes it.
    if (shownByPage_) {
        overlayBrowser_->SetAcceptsInput(false);
    } else {
        overlayBrowser_->Hide();
    }
    ClosePaymentsBrowser();
    CloseProfileBrowser();
    OverlayToggledParams params(false);
    FireOverlayToggled(params);
}

bool Overlay::CanClose() const
{
    // The keep-open flag counts only while signed out; the guard, a bootstrapper and account
    // linking block closing in either state.
    return !(keepOpenWhileSignedOut_ && !connection_.IsLoggedIn()) && !toggleGuard_ &&
           !connection_.IsBootStrapper() && !linkingAccount_;
}

void Overlay::Toggle()
{
    if (!isOpen_) {
        Open();
    } else if (CanClose()) {
        Close();
    }
}

void Overlay::CloseIfAllowed()
{
    if (isOpen_ && CanClose()) {
        Close();
    }
}

void Overlay::Show()
{
    const bool wasShown = shownByPage_;
    // Set even when the browser is already visible, since Close reads it to decide between hiding
    // the browser and only taking its input away.
    shownByPage_ = true;
    if (wasShown || overlayBrowser_->IsVisible()) {
        return;
    }
    overlayBrowser_->SetAcceptsInput(false);
    ShowOrHideOverlay();
    overlayBrowser_->Show();
}

void Overlay::Hide()
{
    // While the overlay is open only the flag is cleared, and the next Close hides the browser.
    if (shownByPage_ && !isOpen_) {
        overlayBrowser_->SetAcceptsInput(true);
        ShowOrHideOverlay();
        overlayBrowser_->Hide();
    }
    shownByPage_ = false;
}

void Overlay::SetIsLinkingAccount(bool linkingAccount)
{
    if (linkingAccount == linkingAccount_) {
        return;
    }
    linkingAccount_ = linkingAccount;
    // Linking forces the overlay open. Its end does not close it, but only lifts the block in
    // CanClose.
    if (linkingAccount_ && !isOpen_) {
        Open();
    }
}

void Overlay::SetKeepOpenWhileSignedOut(bool keepOpen)
{
    if (keepOpen == keepOpenWhileSignedOut_) {
        return;
    }
    keepOpenWhileSignedOut_ = keepOpen;
    if (!connection_.IsLoggedIn()) {
        if (keepOpen) {
            Open();
        } else {
            Close();
        }
    }
}

void Overlay::ShowOrHideOverlay()
{
    // Callers change isOpen_ first, as it selects the call. Before the page has loaded nothing is
    // sent.
    if (overlayBrowser_->IsPageLoaded()) {
        CallPageFunction(isOpen_ ? u"ShowOverlay" : u"HideOverlay");
    }
}

void Overlay::ShowPaymentsBrowser(const String& url)
{
    ShowPopupBrowser(paymentsBrowser_, url, true);
}

void Overlay::ShowProfileBrowser(const String& url)
{
    ShowPopupBrowser(profileBrowser_, url, false);
}

void Overlay::ShowPopupBrowser(std::unique_ptr<WebBrowser>& browser, const String& url, bool payments)
{
    // The page names the address: anything but a web page (a script, a document of its own, a
    // file) would run in, or read from, what the browser shows.
    const std::string address = WideToAnsi(url.CStr()).Get();
    // Checked before anything is created or changed, so a refused address leaves a popup already
    // showing as it was.
    if (!Os::IsWebLink(address)) {
        DebugLog("Overlay: the %s browser refused the address \"%s\": not an http or https address",
                 payments ? "payments" : "profile", HideAddressQuery(address).c_str());
        return;
    }
    // The reference is to the member itself, so a new browser is kept there and later calls reuse
    // it with another address.
    if (browser == nullptr) {
        browser = std::make_unique<WebBrowser>(0.1f, 0.1f, 0.8f, 0.8f, true, payments, true,
                                               String(payments ? u"Payments" : u" "), false, true);
        browser->AddClosedByUserListener(payments ? &OnPaymentsClosedByUser : &OnProfileClosedByUser, this);
    }
    if (payments) {
        paymentsShown_ = true;
    }
    browser->LoadURL(url);
    browser->SetAcceptsInput(true);
    browser->Show();
}

void Overlay::ClosePaymentsBrowser()
{
    paymentsBrowser_.reset();
    paymentsShown_ = false;
}

void Overlay::CloseProfileBrowser()
{
    profileBrowser_.reset();
}

void Overlay::OnPaymentsClosedByUser(WebBrowser::ClosedByUserParams*, void* overlay)
{
    auto* self = static_cast<Overlay*>(overlay);
    // The browser is still inside its own notice, so destroying it here would pull it from under
    // the running call. It is parked until the next Tick, and the emptied member makes the next
    // request create a new one.
    self->closedBrowsers_.push_back(std::move(self->paymentsBrowser_));
    self->paymentsShown_ = false;
}

void Overlay::OnProfileClosedByUser(WebBrowser::ClosedByUserParams*, void* overlay)
{
    auto* self = static_cast<Overlay*>(overlay);
    self->closedBrowsers_.push_back(std::move(self->profileBrowser_));
}

void Overlay::Tick(float dt)
{
    closedBrowsers_.clear();
    if (toggleGuard_) {
        toggleGuardTime_ += dt;
        if (toggleGuardTime_ > ToggleGuardSeconds) {
            toggleGuard_ = false;
        }
    }
}

void Overlay::ToggleGuarded()
{
    // The guard is set after toggling, because CanClose would otherwise refuse the close. Calls
    // during the guard toggle nothing and restart its time, so it ends only once they have paused
    // for longer than ToggleGuardSeconds.
    if (!toggleGuard_) {
        Toggle();
    }
    toggleGuard_ = true;
    toggleGuardTime_ = 0.0f;
}

void Overlay::SetReloadKey(int32_t virtualKey)
{
    overlayBrowser_->SetReloadKey(virtualKey);
}

void Overlay::AddOverlayToggledListener(EventCallback<OverlayToggledParams> callback, void* userData)
{
    overlayToggledListeners_.Add(callback, userData);
}

void Overlay::RemoveOverlayToggledListener(EventCallback<OverlayToggledParams> callback)
{
    // Removal goes by the callback alone, so registrations that differ only in userData cannot be
    // told apart here.
    overlayToggledListeners_.Remove(callback);
}

void Overlay::FireOverlayToggled(OverlayToggledParams& params)
{
    // The page is told before the native listeners run.
    ShowOrHideOverlay();
    overlayToggledListeners_.Fire(&params);
}

void Overlay::AddOverlayFinishedLoadingListener(EventCallback<OverlayFinishedLoadingParams> callback, void* userData)
{
    overlayFinishedLoadingListeners_.Add(callback, userData);
}

void Overlay::RemoveOverlayFinishedLoadingListener(EventCallback<OverlayFinishedLoadingParams> callback)
{
    overlayFinishedLoadingListeners_.Remove(callback);
}

void Overlay::FireOverlayFinishedLoading()
{
    OverlayFinishedLoadingParams params;
    overlayFinishedLoadingListeners_.Fire(&params);
}

void Overlay::AddNotificationRedirectionListener(EventCallback<NotificationRedirectionParams> callback,
                                                 void* userData)
{
    notificationRedirectionListeners_.Add(callback, userData);
}

void Overlay::RemoveNotificationRedirectionListener(EventCallback<NotificationRedirectionParams> callback)
{
    notificationRedirectionListeners_.Remove(callback);
}

void Overlay::FireNotificationRedirection(NotificationRedirectionParams& params)
{
    // Unlike a toggle, this sends nothing to the page itself.
    notificationRedirectionListeners_.Fire(&params);
}

} // namespace NexluminaBootStrapper
