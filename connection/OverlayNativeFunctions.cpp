// The native functions that the overlay's page calls, and the handlers of the overlay browser's
// shortcut keys.
#include "base/DebugLog.h"
#include "base/Exception.h"
#include "base/TextConversion.h"
#include "connection/NativeCallArguments.h"
#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "connection/PageArguments.h"
#include "installer/RemoteFileSystem.h"
#include "json/Uuid.h"
#include "net/SecretTexts.h"
#include "proxies/MiscServicesProxy.h"
#include "webui/WebBrowsersManager.h"

#include <cstddef>

namespace NexluminaBootStrapper {
namespace {

// One row of the tables below. Handlers receive their owner as an untyped pointer and cast it
// without a check, so the flag must agree with the cast inside the handler: OnHide casts to
// Overlay, OnLoginChange to NexluminaConn. A row with the wrong flag still compiles and fails only
// when the page calls it.
struct NativeFunctionBinding {
    const char16_t* name;
    NativeFunction handler;
    // The connection is the handler's owner, else the overlay.
    bool ownedByConnection;
};

constexpr NativeFunctionBinding OfOverlay(const char16_t* name, NativeFunction handler)
{
    return {name, handler, false};
}

constexpr NativeFunctionBinding OfConnection(const char16_t* name, NativeFunction handler)
{
    return {name, handler, true};
}

// Handlers that read arguments repeat their row's name as a literal for NativeCallArguments, so
// renaming a row means changing both places.
constexpr NativeFunctionBinding constructorFunctions[] = {
    OfOverlay(u"beginPayment", &Overlay::OnBeginPayment),
    OfOverlay(u"displayProfile", &Overlay::OnDisplayProfile),
    OfOverlay(u"SetIsLinkingAccount", &Overlay::OnSetIsLinkingAccount),
    OfConnection(u"OnBootstrapperResetUI", &Overlay::OnIgnoredCall),
    OfOverlay(u"Bootstrapper_SetLaunchIsGo", &Overlay::OnSetLaunchIsGo),
    OfOverlay(u"TwitchTV_RequestLoginInfo", &Overlay::OnIgnoredCall),
    OfOverlay(u"TwitchTV_Login", &Overlay::OnIgnoredCall),
    OfOverlay(u"TwitchTV_SaveLoginInfo", &Overlay::OnIgnoredCall),
    OfOverlay(u"TwitchTV_Logout", &Overlay::OnIgnoredCall),
    OfOverlay(u"TwitchTV_SetRecording", &Overlay::OnIgnoredCall),
    OfOverlay(u"TwitchTV_SetBroadcastTitle", &Overlay::OnIgnoredCall),
    OfOverlay(u"OnOpenInAppUrl", &Overlay::OnIgnoredCall),
};

// The login rows take the connection and reach the overlay through GetOverlay(), while the rows
// that only show, hide or toggle take the overlay directly.
constexpr NativeFunctionBinding pageFunctions[] = {
    OfOverlay(u"hide", &Overlay::OnHide),
    OfOverlay(u"show", &Overlay::OnShow),
    OfConnection(u"onLoginChange", &Overlay::OnLoginChange),
    OfConnection(u"onAutoLoginChange", &Overlay::OnAutoLoginChange),
    OfConnection(u"onLoginInfo", &Overlay::OnLoginInfo),
    OfConnection(u"requestLoginInfo", &Overlay::OnRequestLoginInfo),
    OfOverlay(u"Toggle", &Overlay::OnToggle),
    OfOverlay(u"ToggleOn", &Overlay::OnToggleOn),
    OfOverlay(u"ToggleOff", &Overlay::OnToggleOff),
    OfConnection(u"BootstrapperVerifyCache", &Overlay::OnVerifyCache),
    OfConnection(u"openDefaultBrowser", &Overlay::OnOpenDefaultBrowser),
    OfOverlay(u"NotificationRedirection", &Overlay::OnNotificationRedirection),
};

constexpr NativeFunctionBinding loadedPageFunctions[] = {
    OfOverlay(u"beginExternalAuthentication", &Overlay::OnBeginExternalAuthentication),
    OfConnection(u"connectionLost", &Overlay::OnConnectionLost),
};

// Failure callback of the container address request. A failed request is dropped, and the sign-in
// goes on regardless, because OnLoginChange reports it without waiting for the address.
void IgnoreError(MethodCallException*, void*) {}

// The array is taken by reference, so N comes from the table itself (12 for pageFunctions) and a
// new row needs no count to be updated.
template <std::size_t N>
void BindAll(WebBrowser& browser, const NativeFunctionBinding (&bindings)[N], Overlay* overlay,
             NexluminaConn* connection)
{
    for (const NativeFunctionBinding& binding : bindings) {
        // Each pointer becomes void* from exactly the type that the handler casts back to, which
        // is what makes the static_cast in the handler valid. The two casts also give the
        // conditional expression one common type.
        browser.Bind(String(binding.name), binding.handler,
                     binding.ownedByConnection ? static_cast<void*>(connection) : static_cast<void*>(overlay));
    }
}

} // namespace

// This and the two binding methods below dereference overlayBrowser_, so the browser must exist
// before they are called.
void Overlay::BindConstructorFunctions()
{
    BindAll(*overlayBrowser_, constructorFunctions, this, &connection_);
}

void Overlay::BindPageFunctions()
{
    BindAll(*overlayBrowser_, pageFunctions, this, &connection_);
}

void Overlay::BindLoadedPageFunctions()
{
    BindAll(*overlayBrowser_, loadedPageFunctions, this, &connection_);
}

// The pattern of the handlers with arguments: Require checks the count before any Get call reads
// an index, and a call that is too short does nothing. The address is passed on as it came, since
// ShowPaymentsBrowser decides whether to load it.
void Overlay::OnBeginPayment(const JsonMemberList* arguments, void* overlay)
{
    const NativeCallArguments read(arguments, "beginPayment");
    if (read.Require(1)) {
        static_cast<Overlay*>(overlay)->ShowPaymentsBrowser(read.GetText(0));
    }
}

void Overlay::OnDisplayProfile(const JsonMemberList* arguments, void* overlay)
{
    const NativeCallArguments read(arguments, "displayProfile");
    if (read.Require(1)) {
        static_cast<Overlay*>(overlay)->ShowProfileBrowser(read.GetText(0));
    }
}

void Overlay::OnSetIsLinkingAccount(const JsonMemberList* arguments, void* overlay)
{
    const NativeCallArguments read(arguments, "SetIsLinkingAccount");
    if (read.Require(1)) {
        static_cast<Overlay*>(overlay)->SetIsLinkingAccount(read.GetBool(0));
    }
}

void Overlay::OnSetLaunchIsGo(const JsonMemberList* arguments, void* overlay)
{
    const NativeCallArguments read(arguments, "Bootstrapper_SetLaunchIsGo");
    if (read.Require(1)) {
        static_cast<Overlay*>(overlay)->SetLaunchIsGo(read.GetBool(0));
    }
}

// Reads neither the arguments nor the owner, so it fits a row of either owner and a call with any
// number of arguments.
void Overlay::OnIgnoredCall(const JsonMemberList*, void*) {}

void Overlay::OnHide(const JsonMemberList*, void* overlay)
{
    static_cast<Overlay*>(overlay)->Hide();
}

void Overlay::OnShow(const JsonMemberList*, void* overlay)
{
    static_cast<Overlay*>(overlay)->Show();
}

// Checks the whole report before acting on it: a refused one returns before any page call,
// listener or change of state. An accepted one updates the overlay and its browser first, then
// tells the connection's listeners, then sends the login data.
void Overlay::OnLoginChange(const JsonMemberList* arguments, void* connection)
{
    auto& conn = *static_cast<NexluminaConn*>(connection);
    Overlay& overlay = *conn.GetOverlay();
    const NativeCallArguments read(arguments, "onLoginChange");
    // The flag alone is enough for a sign-out, so a call with just false passes here and leaves
    // the other fields as LoginChangeParams makes them.
    if (!read.Require(1)) {
        return;
    }
    LoginChangeParams params;
    params.LoggedIn = read.GetBool(0);
    if (params.LoggedIn) {
        // A sign-in needs the flag and six more values, indexes 1 to 6. One with only five
        // arguments is dropped whole and not reported half filled.
        if (!read.Require(7)) {
            return;
        }
        params.UserId = read.GetText(1);
        params.UserSessionId = read.GetText(2);
        params.AuthToken = read.GetText(3);
        params.Email = read.GetText(4);
        params.GamerName = read.GetText(5);
        params.IsGameAdmin = read.GetBool(6);
        // The token goes on command lines and into addresses, where it must stay one argument.
        if (!NexluminaConn::IsAuthTokenText(params.AuthToken)) {
            // The line prints SecretTexts::Hidden and not the token that the page sent. The
            // temporary from WideToAnsi lives until the end of the statement, so the pointer from
            // Get() holds for the call.
            DebugLog("Overlay: the page reported a sign-in whose token %s is not a token; ignored",
                     WideToAnsi(SecretTexts::Hidden).Get());
            return;
        }
        // A sign-in report's identifiers must be Uuid texts (or empty, for none).
        if (!Uuid::IsText(params.UserId) || !Uuid::IsText(params.UserSessionId)) {
            DebugLog("Overlay: the page reported a sign-in with malformed identifiers; ignored");
            return;
        }
        overlay.CallPageFunction(u"checkForWarning");
    }
    if (!params.LoggedIn) {
        // A sign-out brings a closed overlay back while keepOpenWhileSignedOut_ is set, as it is
        // from the start. One that is already open is left alone.
        if (overlay.keepOpenWhileSignedOut_ && !overlay.isOpen_) {
            overlay.Open();
        }
    } else {
        overlay.overlayBrowser_->SetReloadURLParameter(String(u"authToken"), params.AuthToken);
        if (conn.IsBootStrapper()) {
            overlay.CallPageFunction(u"ShowBootStrapperUI", PageArguments(conn.GetBootStrapperVersion()));
        } else {
            // The answer comes to OnBaseContainerURL with the connection as its user data, so the
            // connection must still exist when it arrives.
            conn.GetMiscServicesProxy()->BaseContainerURLAsync(conn.GetGameIdRef().ToString(), &OnBaseContainerURL,
                                                               &IgnoreError, &conn);
        }
    }
    // The parameters live on this stack frame, so a listener must copy whatever it wants to keep.
    conn.FireLoginChange(&params);
    overlay.SendLoginData(false, false);
}

void Overlay::OnBaseContainerURL(String url, void* connection)
{
    static_cast<NexluminaConn*>(connection)->SetContentContainerUrl(url);
}

void Overlay::OnAutoLoginChange(const JsonMemberList* arguments, void* connection)
{
    const NativeCallArguments read(arguments, "onAutoLoginChange");
    if (read.Require(1)) {
        static_cast<NexluminaConn*>(connection)->GetOverlay()->SetAutoLogin(read.GetBool(0));
    }
}

void Overlay::OnLoginInfo(const JsonMemberList* arguments, void* connection)
{
    // A short call must not replace a remembered sign-in with empty texts.
    const NativeCallArguments read(arguments, "onLoginInfo");
    if (read.Require(3)) {
        static_cast<NexluminaConn*>(connection)->GetOverlay()->SaveLoginInfo(read.GetText(0), read.GetText(1),
                                                                            read.GetBool(2));
    }
}

// Answers the page's request with both flags true, where OnLoginChange sends the same data with
// both false.
void Overlay::OnRequestLoginInfo(const JsonMemberList*, void* connection)
{
    static_cast<NexluminaConn*>(connection)->GetOverlay()->SendLoginData(true, true);
}

void Overlay::OnToggle(const JsonMemberList*, void* overlay)
{
    static_cast<Overlay*>(overlay)->Toggle();
}

void Overlay::OnToggleOn(const JsonMemberList*, void* overlay)
{
    static_cast<Overlay*>(overlay)->Open();
}

// Does nothing until the page has loaded, a condition that OnToggleOn does not have.
void Overlay::OnToggleOff(const JsonMemberList*, void* overlay)
{
    auto* self = static_cast<Overlay*>(overlay);
    if (self->IsPageReady()) {
        self->Close();
    }
}

void Overlay::OnVerifyCache(const JsonMemberList*, void* connection)
{
    // The connection may have no remote file system, and the page's request is then dropped.
    if (RemoteFileSystem* fileSystem = static_cast<NexluminaConn*>(connection)->GetRemoteFileSystem()) {
        fileSystem->VerifyCache();
    }
}

void Overlay::OnOpenDefaultBrowser(const JsonMemberList* arguments, void* connection)
{
    // The system browser gets absolute http and https links only (the manager refuses the rest).
    const NativeCallArguments read(arguments, "openDefaultBrowser");
    if (read.Require(1)) {
        static_cast<NexluminaConn*>(connection)->GetWebBrowsersManager()->OpenURLInSystemBrowser(read.GetText(0));
    }
}

// The four texts are type name, type, HTML text and id, in that order. The parameters are a local
// object, so listeners must copy what they keep after the call.
void Overlay::OnNotificationRedirection(const JsonMemberList* arguments, void* overlay)
{
    const NativeCallArguments read(arguments, "NotificationRedirection");
    if (!read.Require(4)) {
        return;
    }
    NotificationRedirectionParams params(read.GetText(0), read.GetText(1), read.GetText(2), read.GetText(3));
    static_cast<Overlay*>(overlay)->FireNotificationRedirection(params);
}

void Overlay::OnBeginExternalAuthentication(const JsonMemberList*, void* overlay)
{
    static_cast<Overlay*>(overlay)->BeginExternalAuthentication();
}

// Reports parameters with no field filled in. Unlike OnLoginChange, it neither opens the overlay
// nor sends login data itself.
void Overlay::OnConnectionLost(const JsonMemberList*, void* connection)
{
    LoginChangeParams params;
    static_cast<NexluminaConn*>(connection)->FireLoginChange(&params);
}

void Overlay::OnGameBroadcasterKey(WebBrowser::GameBroadcasterKBButtonParams*, void*) {}

// Goes through CloseIfAllowed, while the page's own ToggleOff calls Close directly.
void Overlay::OnCloseKey(WebBrowser::CloseKBButtonParams*, void* overlay)
{
    static_cast<Overlay*>(overlay)->CloseIfAllowed();
}

void Overlay::OnToggleKey(WebBrowser::TriggerKBButtonParams*, void* overlay)
{
    static_cast<Overlay*>(overlay)->Toggle();
}

// Replaces the token and the three identifiers with default Uuids and clears the admin flag.
// FireLoginChange is not called, so listeners still hold what they last heard.
void Overlay::OnReloadKey(WebBrowser::ReloadKBButtonParams*, void* connection)
{
    auto& conn = *static_cast<NexluminaConn*>(connection);
    conn.GetAuthToken() = Uuid();
    conn.GetListenerIdRef() = Uuid();
    conn.GetUserSessionIdRef() = Uuid();
    conn.GetUserIdRef() = Uuid();
    conn.SetGameAdmin(false);
}

} // namespace NexluminaBootStrapper
