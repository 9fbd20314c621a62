#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "base/ListenerList.h"
#include "base/String.h"
#include "connection/ConnectionNoticeParams.h"
#include "connection/NXEventsServer.h"
#include "connection/ProxySet.h"
#include "connection/Settings.h"
#include "json/DateTime.h"
#include "json/Uuid.h"
#include "net/AsyncTask.h"
#include "net/AsyncTaskQueue.h"
#include "net/RequestHeader.h"
#include "net/WebMethodConnection.h"
#include "platform/HeldSecrets.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace NexluminaBootStrapper {

class AnalyticsManager;
class Cryptography;
class Event;
class GameSessionFlow;
class InAppPurchase;
class Overlay;
class PlatformOnlineData;
class ProxyInstallerHost;
class RegisterListenerResult;
class RemoteFileSystem;
class WebBrowsersManager;
class WebClientFactory;

// What GetConnectionStatus reports.
struct ConnectionStatus {
    bool eventsServerRegistered = false;
    bool eventsServerConnected = false;
    int32_t queuedDownloads = 0;
    String listenerId;
};

// The session of this client with the platform, through which everything reaches it: who the
// client and the signed-in user are, the parameters of every web-method request, the task pump,
// the events listener with its events-server link, event delivery to the overlay page and to
// native listeners, and the objects around the platform that the launcher needs (the game file
// system, the overlay with the web browsers manager, the Steam sign-in and purchase objects, the
// cryptography). Its
// proxies are reached through the getters of its proxy set. Main thread only, except QueueTask.
class NexluminaConn final : public WebMethodConnection, public EventsServerParent, public ProxySet {
public:
    using LoginChangeParams = ::NexluminaBootStrapper::LoginChangeParams;
    using EventListenerRegisteredParams = ::NexluminaBootStrapper::EventListenerRegisteredParams;
    using ServedGameSessionDeletedParams = ::NexluminaBootStrapper::ServedGameSessionDeletedParams;

    // Seconds between two registration attempts, and the highest count of failed attempts in a row
    // after which one more is still made.
    static constexpr float RegistrationRetrySeconds = 15.0f;
    static constexpr int32_t MaxRegistrationAttempts = 5;

    // The connection of the launcher (bootstrapper version 0 or more). Throws
    // InvalidArgumentException "The WebClientFactory given is NULL!" for no factory.
    NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex, const String& rsaExponentHex,
                  const Uuid& clientKey, const Uuid& gameId, int32_t gameMajorVersion, int32_t bootStrapperVersion,
                  const Settings& settings = Settings::Instance());
    // The same with service names of the caller's own in front of the connection's.
    NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex, const String& rsaExponentHex,
                  const Uuid& clientKey, const Uuid& gameId, int32_t gameMajorVersion,
                  const Array<String>& serviceNames, int32_t bootStrapperVersion,
                  const Settings& settings = Settings::Instance());
    // A connection that serves a game session: no overlay, no purchase object, not a bootstrapper.
    NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex, const String& rsaExponentHex,
                  const Uuid& clientKey, const Uuid& gameId, int32_t gameMajorVersion, const Uuid& gameSessionId,
                  const Settings& settings = Settings::Instance());
    NexluminaConn(std::unique_ptr<WebClientFactory> factory, const String& rsaModulusHex, const String& rsaExponentHex,
                  const Uuid& clientKey, const Uuid& gameId, int32_t gameMajorVersion, const Uuid& gameSessionId,
                  const Array<String>& serviceNames, const Settings& settings = Settings::Instance());
    // A connection of the same client and user that uses the other's web-client factory (it stays
    // the other's) and is not started.
    NexluminaConn(const NexluminaConn& other);
    NexluminaConn& operator=(const NexluminaConn&) = delete;
    ~NexluminaConn() override;

    // Once per frame: the tasks, the file system, the purchase object, the overlay and the web
    // browsers manager, then the events listener. Exceptions of a step pass out.
    void Tick(float frameTime);
    bool IsLoggedIn() const { return authToken_ != Uuid(); }
    // Has the overlay page sign in with the token, unless it is the one held.
    void LoginWithAuthToken(const Uuid& token);
    // The connection's own handling of a sign-in report whose ids are well-formed.
    void OnLoginChanged(const LoginChangeParams& params);
    // A sign-in token as a report may carry it: a Uuid text (or none) without a blank, a quote or
    // a control character, any of which could end the one argument or value that it must stay on
    // a command line or in an address.
    static bool IsAuthTokenText(const String& text);

    // Notices of the connection; listeners run in registration order.
    void AddLoginChangeListener(EventCallback<LoginChangeParams> callback, void* userData);
    void RemoveLoginChangeListener(EventCallback<LoginChangeParams> callback);
    // The connection's handling, then the listeners. A report whose ids are not Uuid texts is
    // logged and dropped.
    void FireLoginChange(LoginChangeParams* params);
    void FireLoginChange();
    void AddEventListenerRegisteredListener(EventCallback<EventListenerRegisteredParams> callback, void* userData);
    void RemoveEventListenerRegisteredListener(EventCallback<EventListenerRegisteredParams> callback);
    void FireEventListenerRegistered(EventListenerRegisteredParams* params);
    void FireEventListenerRegistered();
    void AddServedGameSessionDeletedListener(EventCallback<ServedGameSessionDeletedParams> callback, void* userData);
    void RemoveServedGameSessionDeletedListener(EventCallback<ServedGameSessionDeletedParams> callback);
    // Clears the game session, then the listeners.
    void FireServedGameSessionDeleted(ServedGameSessionDeletedParams* params);
    void FireServedGameSessionDeleted();

    // The events listener: registration while signed in and none is held (at once, then no sooner
    // than 15 s after the previous attempt), so again after every sign-in and every loss of the
    // link; 6 failed attempts in a row end the tries until the next sign-in, with a debug line.
    // Also the events-server link, and the sign-off when the Steam client that ran at sign-in stops.
    bool TickEvents(float frameTime);
    // The registration's callbacks; userData is the connection. A reply to a request made for
    // another user than the one signed in now is dropped.
    static void OnRegisterListenerSuccess(RegisterListenerResult result, void* userData);
    static void OnRegisterListenerFailure(MethodCallException* error, void* userData);
    void OnEventsServerDisconnected(bool entityDeleted) override;
    // The handlers of polled delivery, which nothing starts: a poll's events reach OnEventReceived
    // while the listener it was made for is held, and their ids are then deleted at the service.
    // The context is the one given to the poll (MakePollContext); each handler frees it.
    void* MakePollContext();
    static void OnPolledEvents(Array<Event*>* events, void* context);
    static void OnPolledEventsFailure(MethodCallException* error, void* context);
    static void OnProcessedEventsDeleted(void* context);
    static void OnProcessedEventsDeleteFailed(MethodCallException* error, void* context);
    const Array<String>& GetProcessedEventIds() const { return processedEventIds_; }
    // The link to the platform is gone: signs the user off and shows the connection failure, or
    // with a game session deletes it at the service and tells the served-session listeners.
    void OnConnectionLost();
    // "Windows", or "PCServer" with a game session.
    String BuildPlatformParams() const;
    void GetConnectionStatus(ConnectionStatus& status);
    const Array<String>& GetEventServiceNames() const { return eventServiceNames_; }
    int32_t GetRegistrationAttempts() const { return registrationAttempts_; }
    bool IsRegistrationInitiated() const { return registrationInitiated_; }
    NXEventsServer& GetEventsServer() { return eventsServer_; }

    // A decoded event: the purchase object (billing requests only), the page, the native listeners.
    void OnEventReceived(Event* event) override;
    void HandleBillingEvent(Event* event);
    // The native listeners of the event, through the proxy whose event it is.
    void DispatchEventByName(Event* event);

    // Who the client and the user are.
    const Uuid& GetClientKey() const override { return clientKey_; }
    Uuid& GetClientKey() { return clientKey_; }
    const Uuid& GetGameIdRef() const { return gameId_; }
    Uuid& GetGameIdRef() { return gameId_; }
    Uuid& GetGameSessionIdRef() { return gameSessionId_; }
    Uuid& GetAuthToken() { return authToken_; }
    Uuid& GetUserSessionIdRef() { return userSessionId_; }
    Uuid& GetUserIdRef() { return userId_; }
    const Uuid& GetListenerIdRef() const override { return listenerId_; }
    Uuid& GetListenerIdRef() { return listenerId_; }
    bool IsGameAdmin() const { return isGameAdmin_; }
    void SetGameAdmin(bool isGameAdmin) { isGameAdmin_ = isGameAdmin; }
    const RequestHeaderList& GetRequestParams() const override { return requestParams_; }
    RequestHeaderList& GetRequestParams() { return requestParams_; }
    bool IsBootStrapper() const { return bootStrapperVersion_ >= 0; }
    int32_t GetBootStrapperVersion() const { return bootStrapperVersion_; }
    int32_t GetGameMajorVersion() const { return gameMajorVersion_; }
    void SetGameDataFolder(const String& folder) { gameDataFolder_ = folder; }
    String GetGameDataFolder() const { return gameDataFolder_; }
    const DateTime& GetServerTime() const { return serverTime_; }
    void SetContentContainerUrl(const String& url) { contentContainerUrl_ = url; }
    const String& GetContentContainerUrl() const { return contentContainerUrl_; }
    // Sets the listener id and the game session to none.
    void ClearGameSession();
    const Settings& GetSettings() const { return settings_; }

    // What the connection owns.
    WebClientFactory& GetWebClientFactory() override { return *webClientFactory_; }
    RemoteFileSystem* GetRemoteFileSystem() const { return remoteFileSystem_.get(); }
    Overlay* GetOverlay() const { return overlay_.get(); }
    bool HasOverlay() const { return overlay_ != nullptr; }
    WebBrowsersManager* GetWebBrowsersManager() const { return webBrowsersManager_.get(); }
    InAppPurchase* GetInAppPurchase() const { return inAppPurchase_.get(); }
    PlatformOnlineData* GetPlatformOnlineData() const { return platformOnlineData_.get(); }
    GameSessionFlow* GetGameSessionFlow() const { return gameSessionFlow_.get(); }
    Cryptography& GetCryptography() override { return *cryptography_; }

    // The transport's view.
    const String& GetWebServiceUrl() const override { return settings_.GetWebServiceUrl(); }
    const String& GetAnalyticsUrl() const override { return settings_.GetAnalyticsUrl(); }
    void QueueTask(std::unique_ptr<AsyncTask> task) override { tasks_.QueueTask(std::move(task)); }

private:
    // The members with their defaults and the given values; every constructor's first step.
    NexluminaConn(WebClientFactory* factory, const Uuid& clientKey, const Uuid& gameId, int32_t gameMajorVersion,
                  int32_t bootStrapperVersion, const Uuid& gameSessionId, const Settings& settings);
    void Start(const String& rsaModulusHex, const String& rsaExponentHex);
    void AddEventServiceNames();
    bool RegistrationDue() const;
    void StartRegistration();
    void OnRegistrationReply(const RegisterListenerResult* result);
    void SignOffWhenSteamStopped();
    // The listener id of the user who leaves and the link that carries that user's events.
    void ForgetEventsListener();
    static void OnServedSessionDeleteDone(void* connection);
    static void OnServedSessionDeleteFailed(MethodCallException* error, void* connection);

    // The token and the listener id, hidden in every line of output; they outlive the objects that
    // the destructor ends, whose last lines may still quote them.
    Os::HeldSecret heldToken_;
    Os::HeldSecret heldListenerId_;
    const Settings& settings_;
    RequestHeaderList requestParams_;
    Uuid clientKey_;
    Uuid gameId_;
    Uuid gameSessionId_;
    Uuid authToken_;
    Uuid userSessionId_;
    Uuid userId_;
    bool isGameAdmin_ = false;
    String gameDataFolder_;
    int32_t bootStrapperVersion_;
    int32_t gameMajorVersion_;
    DateTime serverTime_;
    String contentContainerUrl_;

    NXEventsServer eventsServer_;
    Uuid listenerId_;
    Array<String> eventServiceNames_;
    bool registrationInitiated_ = false;
    float registrationRetryInterval_ = 0.0f;
    float timeSinceRegistrationAttempt_ = 0.0f;
    int32_t maxRegistrationAttempts_ = MaxRegistrationAttempts;
    // Every attempt made; only the failures in a row since the last success or sign-in bound them.
    int32_t registrationAttempts_ = 0;
    int32_t registrationFailures_ = 0;
    // The auth token of the user for whom the registration request in flight was made.
    std::optional<Uuid> registrationRequestedFor_;
    MethodCallException deferredException_;
    Array<String> processedEventIds_;
    bool deferredExceptionPending_ = false;
    // Steam ran when the user signed in: only then does its stopping sign the user off.
    bool steamRanAtSignIn_ = false;

    // The factory is the connection's unless it is a copy's, which uses the original's. It is
    // declared before the tasks, whose clients it made, so that it outlives them.
    std::unique_ptr<WebClientFactory> ownedWebClientFactory_;
    WebClientFactory* webClientFactory_;
    AsyncTaskQueue tasks_;
    std::unique_ptr<WebBrowsersManager> webBrowsersManager_;
    std::unique_ptr<Overlay> overlay_;
    std::unique_ptr<PlatformOnlineData> platformOnlineData_;
    std::unique_ptr<InAppPurchase> inAppPurchase_;
    std::unique_ptr<Cryptography> cryptography_;
    std::unique_ptr<ProxyInstallerHost> installerHost_;
    std::unique_ptr<RemoteFileSystem> remoteFileSystem_;
    std::unique_ptr<GameSessionFlow> gameSessionFlow_;
    std::unique_ptr<AnalyticsManager> analytics_;

    ListenerList<ServedGameSessionDeletedParams> servedGameSessionDeletedListeners_;
    ListenerList<EventListenerRegisteredParams> eventListenerRegisteredListeners_;
    ListenerList<LoginChangeParams> loginChangeListeners_;
};

} // namespace NexluminaBootStrapper
