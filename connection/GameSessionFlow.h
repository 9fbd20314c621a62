#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/Expression.h"
#include "json/Uuid.h"
#include "net/WebMethodCall.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NexluminaBootStrapper {

class GameSession;
class GameSessionInvitationAnswered;
class GameSessionPartyInvitation;
class GameSessionReady;
class GameSessionRequestNotification;
class GameSessionUserLeft;
class JoinAvailableGameSession;
class JsonObjectSerializable;
class MatchMakingFailure;
class MethodCallException;
class NexluminaConn;
class RejoinedLastGameSession;

// Follows the game sessions that the platform says are the user's to join (an accepted invitation,
// a party invitation, an available or a rejoined session) until each has started, then fires the
// matching ready notice of GameSessions and tells the overlay page that the user joined a game
// server. The same waits back the matchmaking and hosting requests below, which end with the
// caller's callbacks instead. Each session is one wait, owned here: it listens for the session's
// ready notice (and for the user leaving it before then) and fetches the session once it is ready.
// A wait stops listening before its fetch, so a repeated notice never starts a second one, and
// ending one wait leaves the others as they are. The waits that events start are bounded: a new
// one for a session replaces the one before, the oldest goes beyond MaxEventWaits, and a change of
// user ends every wait, so that no later notice fetches a session for the user before. Main thread
// only.
class GameSessionFlow {
public:
    // Which ready notice a wait ends with; a request's wait ends with its caller's callbacks.
    enum class Kind : int32_t { Invited = 0, Rejoined = 1, Party = 2, Request = 3 };
    using ReadyCallback = void (*)(GameSession* session, void* userData);
    static constexpr std::size_t MaxEventWaits = 32;

    explicit GameSessionFlow(NexluminaConn& connection);
    GameSessionFlow(const GameSessionFlow&) = delete;
    GameSessionFlow& operator=(const GameSessionFlow&) = delete;
    ~GameSessionFlow();

    // Subscribes to the events of GameSessions and GameSessionUsers that drive the waits.
    void StartGameSessionListening();
    // Waits for the session that an event names; a session already reported ready is fetched at once.
    void StartGameSessionWait(const String& sessionId, bool sessionReady, Kind kind);
    // The waits that have not ended.
    std::size_t WaitCount() const;
    // The user changed: every wait ends unheard, and replies still on their way are dropped.
    void EndAllWaits();

    // A request for a session, then a wait until it has started: onSuccess gets the started
    // session, onError (may be null) the request's failure, a matchmaking failure, the user
    // leaving the session before it is ready, or a request notice without a session. The records
    // go out as their JSON text, null for none.
    void QuickMatchAndWait(const String& sessionType, const Array<Expression>& filters,
                           const JsonObjectSerializable* record1, const JsonObjectSerializable* record2,
                           const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                           WebMethodErrorCallback onError, void* userData);
    void PrivateQuickMatchAndWait(const String& sessionType, const Array<Expression>& filters,
                                  const JsonObjectSerializable* record1, const JsonObjectSerializable* record2,
                                  const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                  WebMethodErrorCallback onError, void* userData);
    void QuickMatchPlaylistAndWait(const String& playlist, ReadyCallback onSuccess, WebMethodErrorCallback onError,
                                   void* userData);
    void QuickMatchPlaylistAndWait2(const String& playlist, ReadyCallback onSuccess, WebMethodErrorCallback onError,
                                    void* userData);
    void HostGameSessionAndWait(const String& sessionType, bool flag, const Array<Expression>& filters,
                                const JsonObjectSerializable* record1, const JsonObjectSerializable* record2,
                                const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                WebMethodErrorCallback onError, void* userData);
    void HostPrivateGameSessionAndWait(const String& sessionType, const Array<Expression>& filters,
                                       const JsonObjectSerializable* record1, const JsonObjectSerializable* record2,
                                       const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                       WebMethodErrorCallback onError, void* userData);
    void HostGameSessionPlaylistAndWait(const String& playlist, bool flag, ReadyCallback onSuccess,
                                        WebMethodErrorCallback onError, void* userData);
    void HostGameSessionPlaylistAndWait2(const String& playlist, ReadyCallback onSuccess,
                                         WebMethodErrorCallback onError, void* userData);
    void JoinRegularMatchAndWait(const String& sessionType, bool flag, const Array<Expression>& filters,
                                 const JsonObjectSerializable* record1, const JsonObjectSerializable* record2,
                                 const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                 WebMethodErrorCallback onError, void* userData);
    void JoinMatchPlaylistAndWait(const String& playlist, bool flag1, bool flag2, ReadyCallback onSuccess,
                                  WebMethodErrorCallback onError, void* userData);
    // The connection's game major version goes with the request.
    void JoinGameSessionAndWait(const String& text1, const String& text2, bool flag, ReadyCallback onSuccess,
                                WebMethodErrorCallback onError, void* userData);

private:
    struct Wait {
        GameSessionFlow* flow;
        Kind kind;
        Uuid targetSessionId;
        ReadyCallback onReady = nullptr;
        WebMethodErrorCallback onError = nullptr;
        void* userData = nullptr;
        // Set by the first ready notice that the wait sees, of whichever session.
        bool ready = false;
        // Waiting for notices; false while its session is fetched.
        bool listening = false;
        // A request's wait until its session is known: a matchmaking failure ends it.
        bool awaitingMatch = false;
        // A request's wait for the notice that names its session.
        bool awaitingRequestNotice = false;
        // A request or fetch with the wait as its user data is under way: an ended wait is kept
        // until its reply comes, which then finds it ended.
        bool inFlight = false;
        bool ended = false;
    };

    static void HandleGameSessionInvitationAnswered(GameSessionInvitationAnswered* notice, void* flow);
    static void HandleRejoinedLastGameSession(RejoinedLastGameSession* notice, void* flow);
    static void HandleGameSessionPartyInvitation(GameSessionPartyInvitation* notice, void* flow);
    static void HandleJoinAvailableGameSession(JoinAvailableGameSession* notice, void* flow);
    static void OnGameSessionReady(GameSessionReady* notice, void* flow);
    static void OnGameSessionUserLeft(GameSessionUserLeft* notice, void* flow);
    static void OnWaitSessionFetched(GameSession* session, void* wait);
    static void OnWaitRequestFailed(MethodCallException* error, void* wait);
    static void OnMatchRequestDone(GameSession* session, void* wait);
    static void OnGameSessionMatchMakingFailure(MatchMakingFailure* notice, void* flow);
    static void OnWaitRequestNotification(GameSessionRequestNotification* notice, void* flow);

    // Starts a request's wait and sends the request with the wait's callbacks.
    template <class Send>
    void StartRequestWait(ReadyCallback onSuccess, WebMethodErrorCallback onError, void* userData,
                          bool awaitingRequestNotice, const Send& send);
    void WaitForSessionReady(const Uuid& sessionId, Wait& wait);
    void SessionKnown(const GameSession& session, Wait& wait);
    void ReportWaitError(const MethodCallException& error, const Wait& wait);
    void Fetch(Wait& wait, bool current);
    void FireReady(const GameSession& session, Kind kind);
    void NotifyPageUserJoinedGameServer();
    void EndWait(const Wait* wait);
    // Ends the waits that the predicate picks.
    template <class Predicate>
    void EndWaitsWhere(const Predicate& picked);
    // The wait of a reply that has come; null when the wait ended meanwhile (it is freed now).
    static Wait* Arrived(void* wait);

    NexluminaConn& connection_;
    std::vector<std::unique_ptr<Wait>> waits_;
};

} // namespace NexluminaBootStrapper
