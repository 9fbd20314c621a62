#include "connection/NexluminaConn.h"

#include "base/Cryptography.h"
#include "base/DebugLog.h"
#include "base/HexDigit.h"
#include "base/TextConversion.h"
#include "connection/AnalyticsManager.h"
#include "connection/GameSessionFlow.h"
#include "connection/InAppPurchase.h"
#include "connection/ForceRelaunch.h"
#include "connection/Overlay.h"
#include "connection/PlatformOnlineData.h"
#include "installer/RemoteFileDownloadManager.h"
#include "installer/RemoteFileSystem.h"
#include "net/SecretTexts.h"
#include "net/WebClientFactory.h"
#include "proxies/GamePlatforms.h"
#include "proxies/GameSessions.h"
#include "proxies/GameVersions.h"
#include "proxies/MiscServicesProxy.h"
#include "proxies/NotificationsProxy.h"
#include "proxies/ProxyInstallerHost.h"
#include "proxies/UserIdentitiesProxy.h"
#include "records/Event.h"
#include "records/EventsListenerRecords.h"
#include "records/PurchaseEvents.h"
#include "steam/SteamClient.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManager.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

// The services whose events the listener asks for, in the order they are added; a name given
// twice is added once.
constexpr const char16_t* eventServices[] = {
    u"Chatting",         u"Messages",     u"FriendConnections",    u"UserSessions",   u"UserTransactions",
    u"Parties",          u"GameSessions", u"GameSessionUsers",     u"UserTransactions", u"UserGameAchievements",
    u"RedeemCodes",      u"ImmediateMessages", u"GameItems",       u"SuspensionReports",
};

constexpr uint32_t aesKeyAndIvDigits = 96;

bool IsHexDigit(char16_t unit)
{
    return unit < 0x80 && HexDigitValue(static_cast<char>(unit)) >= 0;
}

// A key and IV as the registration gives them: exactly 96 hexadecimal digits.
bool IsAesKeyAndIv(const String& text)
{
    const std::u16string_view units = text.View();
    return units.size() == aesKeyAndIvDigits && std::all_of(units.begin(), units.end(), IsHexDigit);
}

// The Uuid of a text from the page or the platform; false, with a debug line, when it is none.
bool ParseId(const String& text, const char* what, Uuid& out)
{
    try {
        out = Uuid(text);
        return true;
    } catch (const InvalidArgumentException&) {
        DebugLog("NexluminaConn: the %s of a sign-in report is not an identifier; the report is ignored", what);
        return false;
    }
}

struct ReportIds {
    Uuid authToken;
    Uuid userSessionId;
    Uuid userId;
};

// What could end an argument or a value: a blank of any width, a quote, a control character.
bool EndsAnArgument(char16_t unit)
{
    constexpr std::u16string_view blanks = u"\u00A0\u1680\u2028\u2029\u202F\u205F\u3000\uFEFF";
    const bool controlOrSpace = unit <= 0x20 || (unit >= 0x7F && unit <= 0x9F);
    const bool wideBlank = unit >= 0x2000 && unit <= 0x200B;
    const bool quote = unit == u'"' || unit == u'\'';
    return controlOrSpace || wideBlank || quote || blanks.find(unit) != std::u16string_view::npos;
}

bool ParseReportIds(const LoginChangeParams& params, ReportIds& ids)
{
    if (!ParseId(params.AuthToken, "auth token", ids.authToken) ||
        !ParseId(params.UserSessionId, "user session id", ids.userSessionId) ||
        !ParseId(params.UserId, "user id", ids.userId)) {
        return false;
    }
    if (!NexluminaConn::IsAuthTokenText(params.AuthToken)) {
        DebugLog("NexluminaConn: the auth token of a sign-in report is not a token; the report is ignored");
        return false;
    }
    return true;
}

} // namespace

NexluminaConn::NexluminaConn(WebClientFactory* factory, const Uuid& clientKey, const Uuid& gameId,
                             int32_t gameMajorVersion, int32_t bootStrapperVersion, const Uuid& gameSessionId,
                             const Settings& settings)
    : settings_(settings), clientKey_(clientKey), gameId_(gameId), gameSessionId_(gameSessionId),
      bootStrapperVersion_(bootStrapperVersion), gameMajorVersion_(gameMajorVersion), webClientFactory_(factory)
{
    if (factory == nullptr) {
        throw InvalidArgumentException(String(u"The WebClientFactory given is NULL!"));
    }
    CreateProxies(this);
}

NexluminaConn::NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex,
                             const String& rsaExponentHex, const Uuid& clientKey, const Uuid& gameId,
                             int32_t gameMajorVersion, int32_t bootStrapperVersion, const Settings& settings)
    : NexluminaConn(factory.get(), clientKey, gameId, gameMajorVersion, bootStrapperVersion, Uuid(), settings)
{
    ownedWebClientFactory_ = std::move(factory);
    Start(rsaModulusHex, rsaExponentHex);
}

NexluminaConn::NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex,
                             const String& rsaExponentHex, const Uuid& clientKey, const Uuid& gameId,
                             int32_t gameMajorVersion, const Array<String>& serviceNames,
                             int32_t bootStrapperVersion, const Settings& settings)
    : NexluminaConn(factory.get(), clientKey, gameId, gameMajorVersion, bootStrapperVersion, Uuid(), settings)
{
    ownedWebClientFactory_ = std::move(factory);
    eventServiceNames_ = serviceNames;
    Start(rsaModulusHex, rsaExponentHex);
}

NexluminaConn::NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex,
                             const String& rsaExponentHex, const Uuid& clientKey, const Uuid& gameId,
                             int32_t gameMajorVersion, const Uuid& gameSessionId, const Settings& settings)
    : NexluminaConn(factory.get(), clientKey, gameId, gameMajorVersion, -1, gameSessionId, settings)
{
    ownedWebClientFactory_ = std::move(factory);
    Start(rsaModulusHex, rsaExponentHex);
}

NexluminaConn::NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex,
                             const String& rsaExponentHex, const Uuid& clientKey, const Uuid& gameId,
                             int32_t gameMajorVersion, const Uuid& gameSessionId, const Array<String>& serviceNames,
                             const Settings& settings)
    : NexluminaConn(factory.get(), clientKey, gameId, gameMajorVersion, -1, gameSessionId, settings)
{
    ownedWebClientFactory_ = std::move(factory);
    eventServiceNames_ = serviceNames;
    Start(rsaModulusHex, rsaExponentHex);
}

NexluminaConn::NexluminaConn(const NexluminaConn& other)
    : WebMethodConnection(), EventsServerParent(), settings_(other.settings_),
      clientKey_(other.clientKey_), authToken_(other.authToken_), bootStrapperVersion_(-1),
      gameMajorVersion_(other.gameMajorVersion_), listenerId_(other.listenerId_),
      eventServiceNames_(other.eventServiceNames_), registrationInitiated_(other.registrationInitiated_),
      deferredExceptionPending_(other.deferredExceptionPending_), webClientFactory_(other.webClientFactory_),
      // Without keys of its own, so that a request through the copy always has a cipher object.
      cryptography_(CreateCryptography(String(), String()))
{
    CreateProxies(this);
}

NexluminaConn::~NexluminaConn()
{
    // What is left of the tasks goes with the members, their callbacks unrun, before the factory.
    overlay_.reset();
    webBrowsersManager_.reset();
    gameSessionFlow_.reset();
    remoteFileSystem_.reset();
    installerHost_.reset();
    analytics_.reset();
    platformOnlineData_.reset();
    inAppPurchase_.reset();
    cryptography_.reset();
    DeleteProxies();
    eventsServer_.Drop();
}

void NexluminaConn::Start(const String& rsaModulusHex, const String& rsaExponentHex)
{
    registrationInitiated_ = false;
    registrationRetryInterval_ = 0.0f;
    timeSinceRegistrationAttempt_ = 0.0f;
    maxRegistrationAttempts_ = MaxRegistrationAttempts;
    registrationAttempts_ = 0;
    registrationFailures_ = 0;

    requestParams_.Add(String(u"gameId"), gameId_.ToString());
    requestParams_.AddInt(String(u"bootStrapperVersion"), bootStrapperVersion_);
    requestParams_.AddInt(String(u"gameMajorVersion"), gameMajorVersion_);
    if (gameSessionId_ != Uuid()) {
        requestParams_.Add(String(u"gameSessionId"), gameSessionId_.ToString());
    } else {
        webBrowsersManager_ = WebBrowsersManagerEngine::Create();
        overlay_ = std::make_unique<Overlay>(*this);
        platformOnlineData_ = CreatePlatformOnlineData(*this);
        inAppPurchase_ = CreateInAppPurchase(*this);
    }
    cryptography_ = CreateCryptography(rsaModulusHex, rsaExponentHex);
    AddEventServiceNames();
    installerHost_ = std::make_unique<ProxyInstallerHost>(*GetGamePlatformsProxy(), *GetGameVersionsProxy(), gameId_,
                                                          gameSessionId_, bootStrapperVersion_);
    remoteFileSystem_ = std::make_unique<RemoteFileSystem>(installerHost_.get());
    analytics_ = std::make_unique<AnalyticsManager>();
    analytics_->Initialize();
    gameSessionFlow_ = std::make_unique<GameSessionFlow>(*this);
    gameSessionFlow_->StartGameSessionListening();
    ForceRelaunch(*this).StartForceRelaunchListening();
    eventsServer_.SetParentConnection(this);
    serverTime_ = GetMiscServicesProxy()->GetCurrentTimeUtc();
}

void NexluminaConn::AddEventServiceNames()
{
    for (const char16_t* name : eventServices) {
        const String service(name);
        if (eventServiceNames_.IndexOf(service, 0) == Array<String>::npos) {
            eventServiceNames_.Add(service);
        }
    }
}

void NexluminaConn::Tick(float frameTime)
{
    tasks_.Tick(frameTime);
    if (remoteFileSystem_ != nullptr) {
        remoteFileSystem_->Tick();
    }
    ForceRelaunch(*this).TickForceRelaunch(frameTime);
    if (overlay_ != nullptr) {
        inAppPurchase_->Tick(frameTime);
        overlay_->Tick(frameTime);
        webBrowsersManager_->Update();
    }
    TickEvents(frameTime);
}

void NexluminaConn::LoginWithAuthToken(const Uuid& token)
{
    if (token != authToken_ && overlay_ != nullptr) {
        SecretTexts given;
        given.Add(token.ToString());
        given.HoldIn(heldToken_);
        overlay_->LoginWithAuthToken(token);
    }
}

void NexluminaConn::OnLoginChanged(const LoginChangeParams& params)
{
    ReportIds ids;
    if (!ParseReportIds(params, ids) || ids.authToken == authToken_) {
        return;
    }
    requestParams_.Remove(String(u"authToken"));
    // Whoever signs in or out now, the events and sessions of the user before must not reach them.
    ForgetEventsListener();
    if (gameSessionFlow_ != nullptr) {
        gameSessionFlow_->EndAllWaits();
    }
    if (params.LoggedIn) {
        registrationInitiated_ = false;
        registrationFailures_ = 0;
        requestParams_.Add(String(u"authToken"), params.AuthToken);
        SecretTexts token;
        token.AddAuthToken(requestParams_);
        token.HoldIn(heldToken_);
        authToken_ = ids.authToken;
        userSessionId_ = ids.userSessionId;
        userId_ = ids.userId;
        isGameAdmin_ = params.IsGameAdmin;
        steamRanAtSignIn_ = CurrentSteamClient().IsRunning();
        if (overlay_ != nullptr && overlay_->IsPageReady()) {
            overlay_->CallPageFunction(u"RequestCloseOverlayFromNative");
        }
        if (remoteFileSystem_ != nullptr) {
            remoteFileSystem_->SetLoginState(true);
        }
    } else {
        authToken_ = Uuid();
        userSessionId_ = Uuid();
        userId_ = Uuid();
        isGameAdmin_ = false;
        steamRanAtSignIn_ = false;
        if (overlay_ != nullptr) {
            overlay_->Open();
        }
        if (remoteFileSystem_ != nullptr) {
            remoteFileSystem_->SetLoginState(false);
        }
    }
}

bool NexluminaConn::IsAuthTokenText(const String& text)
{
    const std::u16string_view units = text.View();
    return std::none_of(units.begin(), units.end(), EndsAnArgument) && Uuid::IsText(text);
}

void NexluminaConn::ForgetEventsListener()
{
    listenerId_ = Uuid();
    eventsServer_.Drop();
}

void NexluminaConn::AddLoginChangeListener(EventCallback<LoginChangeParams> callback, void* userData)
{
    loginChangeListeners_.Add(callback, userData);
}

void NexluminaConn::RemoveLoginChangeListener(EventCallback<LoginChangeParams> callback)
{
    loginChangeListeners_.Remove(callback);
}

void NexluminaConn::FireLoginChange(LoginChangeParams* params)
{
    ReportIds ids;
    if (!ParseReportIds(*params, ids)) {
        return;
    }
    OnLoginChanged(*params);
    loginChangeListeners_.Fire(params);
}

void NexluminaConn::FireLoginChange()
{
    LoginChangeParams params;
    FireLoginChange(&params);
}

void NexluminaConn::AddEventListenerRegisteredListener(EventCallback<EventListenerRegisteredParams> callback,
                                                       void* userData)
{
    eventListenerRegisteredListeners_.Add(callback, userData);
}

void NexluminaConn::RemoveEventListenerRegisteredListener(EventCallback<EventListenerRegisteredParams> callback)
{
    eventListenerRegisteredListeners_.Remove(callback);
}

void NexluminaConn::FireEventListenerRegistered(EventListenerRegisteredParams* params)
{
    eventListenerRegisteredListeners_.Fire(params);
}

void NexluminaConn::FireEventListenerRegistered()
{
    EventListenerRegisteredParams params;
    FireEventListenerRegistered(&params);
}

void NexluminaConn::AddServedGameSessionDeletedListener(EventCallback<ServedGameSessionDeletedParams> callback,
                                                        void* userData)
{
    servedGameSessionDeletedListeners_.Add(callback, userData);
}

void NexluminaConn::RemoveServedGameSessionDeletedListener(EventCallback<ServedGameSessionDeletedParams> callback)
{
    servedGameSessionDeletedListeners_.Remove(callback);
}

void NexluminaConn::FireServedGameSessionDeleted(ServedGameSessionDeletedParams* params)
{
    ClearGameSession();
    servedGameSessionDeletedListeners_.Fire(params);
}

void NexluminaConn::FireServedGameSessionDeleted()
{
    ServedGameSessionDeletedParams params;
    FireServedGameSessionDeleted(&params);
}

void NexluminaConn::ClearGameSession()
{
    listenerId_ = Uuid();
    gameSessionId_ = Uuid();
}

bool NexluminaConn::TickEvents(float frameTime)
{
    timeSinceRegistrationAttempt_ += frameTime;
    if (listenerId_ != Uuid()) {
        eventsServer_.Tick(frameTime);
    }
    if (deferredExceptionPending_) {
        deferredExceptionPending_ = false;
        throw MethodCallException(deferredException_);
    }
    if (RegistrationDue()) {
        StartRegistration();
    }
    SignOffWhenSteamStopped();
    return true;
}

bool NexluminaConn::RegistrationDue() const
{
    const bool credentials =
        gameSessionId_ != Uuid() ? clientKey_ != Uuid() : authToken_ != Uuid();
    // One request at a time, so that every reply is known to answer the request for its user.
    return listenerId_ == Uuid() && !registrationInitiated_ && !registrationRequestedFor_.has_value() &&
           timeSinceRegistrationAttempt_ >= registrationRetryInterval_ &&
           registrationFailures_ <= maxRegistrationAttempts_ && credentials;
}

void NexluminaConn::StartRegistration()
{
    timeSinceRegistrationAttempt_ = 0.0f;
    registrationRetryInterval_ = RegistrationRetrySeconds;
    ++registrationAttempts_;
    registrationInitiated_ = true;
    registrationRequestedFor_ = authToken_;
    GetNotificationsProxy()->RegisterListenerAsync(eventServiceNames_, BuildPlatformParams(), gameMajorVersion_,
                                                   IsBootStrapper(), true, &gameId_, &gameSessionId_,
                                                   &OnRegisterListenerSuccess, &OnRegisterListenerFailure, this);
}

void NexluminaConn::OnRegisterListenerSuccess(RegisterListenerResult result, void* userData)
{
    static_cast<NexluminaConn*>(userData)->OnRegistrationReply(&result);
}

void NexluminaConn::OnRegisterListenerFailure(MethodCallException*, void* userData)
{
    static_cast<NexluminaConn*>(userData)->OnRegistrationReply(nullptr);
}

void NexluminaConn::OnRegistrationReply(const RegisterListenerResult* result)
{
    if (!registrationRequestedFor_.has_value()) {
        DebugLog("NexluminaConn: dropped an events listener registration reply that no request awaits");
        return;
    }
    const bool current = registrationRequestedFor_ == authToken_;
    registrationRequestedFor_.reset();
    if (!current) {
        // The user changed while the request was under way: the listener is not this user's.
        DebugLog("NexluminaConn: dropped the events listener registration of a previous user");
        registrationInitiated_ = false;
        return;
    }
    if (result == nullptr) {
        registrationInitiated_ = false;
        if (++registrationFailures_ > maxRegistrationAttempts_) {
            DebugLog("NexluminaConn: the events listener could not be registered (%d attempts in a row failed); "
                     "no events reach this client until the next sign-in",
                     registrationFailures_);
        }
        return;
    }
    registrationFailures_ = 0;
    // The id lets whoever holds it register for the user's events, as a token does.
    DebugLog("OnRegisterListenerSuccess: %s", WideToAnsi(SecretTexts::Hidden).Get());
    listenerId_ = result->ListenerId;
    SecretTexts listenerId;
    listenerId.AddListenerId(listenerId_);
    listenerId.HoldIn(heldListenerId_);
    if (IsAesKeyAndIv(result->AESKey)) {
        cryptography_->SetKeyFromHex(result->AESKey);
    } else {
        DebugLog("NexluminaConn: the events listener's AES key is not 96 hexadecimal digits and is not used");
    }
    eventsServer_.Initialize(this, *result);
    FireEventListenerRegistered();
}

void NexluminaConn::SignOffWhenSteamStopped()
{
    if (authToken_ == Uuid() || !steamRanAtSignIn_ || CurrentSteamClient().IsRunning()) {
        return;
    }
    DebugLog("NexluminaConn: the Steam client has stopped; signing off");
    steamRanAtSignIn_ = false;
    // Sent while the request parameters still carry the user's token.
    GetUserIdentitiesProxy()->LogOffAsync(nullptr, nullptr, nullptr);
    if (overlay_ != nullptr) {
        overlay_->OnNexluminaEventFailure(String(u"UserUnauthorizedException"));
    }
    FireLoginChange();
}

void NexluminaConn::OnEventsServerDisconnected(bool entityDeleted)
{
    if (entityDeleted) {
        if (overlay_ != nullptr) {
            overlay_->OnNexluminaEventFailure(String(u"UserUnauthorizedException"));
        }
        return;
    }
    listenerId_ = Uuid();
    registrationInitiated_ = false;
}

namespace {

// What a poll was made for.
struct PollContext {
    NexluminaConn* connection;
    Uuid listenerId;
};

bool IsServiceError(const String& name, const char16_t* shortName)
{
    return name == String(shortName) || name == String(u"Nexlumina.WebApi.") + shortName;
}

} // namespace

void* NexluminaConn::MakePollContext()
{
    return new PollContext{this, listenerId_};
}

void NexluminaConn::OnPolledEvents(Array<Event*>* events, void* context)
{
    auto* poll = static_cast<PollContext*>(context);
    NexluminaConn& connection = *poll->connection;
    if (poll->listenerId != connection.listenerId_ || events == nullptr) {
        delete poll;
        return;
    }
    // The ids of what was delivered go to the service, so that no event is polled twice.
    connection.processedEventIds_ = Array<String>();
    for (Event* event : *events) {
        if (event != nullptr) {
            connection.OnEventReceived(event);
            connection.processedEventIds_.Add(event->EventId);
        }
    }
    connection.GetNotificationsProxy()->DeleteProcessedEventsAsync(&connection.listenerId_,
                                                                   connection.processedEventIds_,
                                                                   &OnProcessedEventsDeleted,
                                                                   &OnProcessedEventsDeleteFailed, poll);
}

void NexluminaConn::OnProcessedEventsDeleted(void* context)
{
    const std::unique_ptr<PollContext> poll(static_cast<PollContext*>(context));
    if (poll->listenerId == poll->connection->listenerId_) {
        poll->connection->processedEventIds_ = Array<String>();
    }
}

void NexluminaConn::OnProcessedEventsDeleteFailed(MethodCallException*, void* context)
{
    delete static_cast<PollContext*>(context);
}

void NexluminaConn::OnPolledEventsFailure(MethodCallException* error, void* context)
{
    const std::unique_ptr<PollContext> poll(static_cast<PollContext*>(context));
    NexluminaConn& connection = *poll->connection;
    if (error == nullptr || poll->listenerId != connection.listenerId_) {
        return;
    }
    const String& name = error->GetUrl();
    if (IsServiceError(name, u"EventListenerNotRegisteredException")) {
        connection.listenerId_ = Uuid();
    } else if (error->GetErrorCode() == 116) {
        connection.OnConnectionLost();
    } else if (IsServiceError(name, u"UserUnauthorizedException")) {
        if (connection.overlay_ != nullptr) {
            connection.overlay_->OnNexluminaEventFailure(String(u"UserUnauthorizedException"));
        }
        connection.FireLoginChange();
    } else if (IsServiceError(name, u"GameSessionNotFoundException")) {
        connection.FireServedGameSessionDeleted();
    } else {
        connection.deferredException_ = *error;
        connection.deferredExceptionPending_ = true;
    }
}

void NexluminaConn::OnConnectionLost()
{
    if (gameSessionId_ != Uuid()) {
        GetGameSessionsProxy()->DeleteByIdAsync(&gameId_, &gameSessionId_, &OnServedSessionDeleteDone,
                                                &OnServedSessionDeleteFailed, this);
        return;
    }
    GetUserIdentitiesProxy()->LogOffAsync(nullptr, nullptr, nullptr);
    if (overlay_ != nullptr) {
        overlay_->OnNexluminaEventFailure(String(u"ConnectionLost"));
    }
    FireLoginChange();
    if (overlay_ != nullptr && overlay_->GetWebBrowser() != nullptr) {
        overlay_->GetWebBrowser()->OnFailLoading(-1);
    }
}

void NexluminaConn::OnServedSessionDeleteDone(void* connection)
{
    static_cast<NexluminaConn*>(connection)->FireServedGameSessionDeleted();
}

void NexluminaConn::OnServedSessionDeleteFailed(MethodCallException*, void* connection)
{
    OnServedSessionDeleteDone(connection);
}

String NexluminaConn::BuildPlatformParams() const
{
    return String(gameSessionId_ == Uuid() ? u"Windows" : u"PCServer");
}

void NexluminaConn::GetConnectionStatus(ConnectionStatus& status)
{
    status.eventsServerRegistered = eventsServer_.IsRegistered();
    status.eventsServerConnected = eventsServer_.IsConnected();
    status.queuedDownloads = 0;
    if (remoteFileSystem_ != nullptr && remoteFileSystem_->GetDownloadManager() != nullptr) {
        status.queuedDownloads = static_cast<int32_t>(remoteFileSystem_->GetDownloadManager()->GetActiveCount());
    }
    status.listenerId = listenerId_.ToString();
}

void NexluminaConn::OnEventReceived(Event* event)
{
    HandleBillingEvent(event);
    if (overlay_ != nullptr) {
        overlay_->OnNexluminaEvent(*event);
    }
    DispatchEventByName(event);
}

void NexluminaConn::DispatchEventByName(Event* event)
{
    DispatchEvent(event->ParametersTypeName, event->Parameters);
}

void NexluminaConn::HandleBillingEvent(Event* event)
{
    if (inAppPurchase_ == nullptr || event->ParametersTypeName != String(u"ThirdPartyBillingRequested")) {
        return;
    }
    ThirdPartyBillingRequested record(event->Parameters);
    inAppPurchase_->OnThirdPartyBillingRequested(&record);
}

} // namespace NexluminaBootStrapper
