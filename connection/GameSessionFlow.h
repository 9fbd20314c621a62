#pragma once

#include "base/Array.h"
#include "base/RateLimitedLog.h"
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
// caller's callbacks instead. A request's wait listens for its session's ready notice (and for the
// user leaving it before then) and fetches the session once it is ready; ending one wait leaves the
// others as they are.
//
// What the events server announces is bounded whatever it sends: an announced session has one wait
// and at most one fetch on its way, which a newer wait for the session takes over; a wait and the
// fetch of an ended one each hold one of MaxEventWaits places, the oldest wait without a fetch on
// its way gives way to a newer session, and a session announced while every place holds a fetch is
// not followed. What an announcement costs does not grow with the waits held: it looks at those
// places alone. A change of user ends every wait, and the replies still on their way for the user
// before come to nothing. Main thread only.
class GameSessionFlow {
public:
    // Which ready notice an announced session's wait ends with.
    enum class Kind : int32_t { Invited = 0, Rejoined = 1, Party = 2 };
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
    // A request's wait.
    struct Wait {
        GameSessionFlow* flow;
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

    // The wait for an announced session, and the session's one fetch.
    struct SessionWait {
        enum class Stage { Ended, Listening, Fetching };
        enum class Fetch { None, OnItsWay, ForTheUserBefore };

        GameSessionFlow* flow;
        Uuid sessionId;
        Kind kind;
        // Ended: the wait ended, and the place is kept until its fetch's reply comes. Fetching: the
        // wait wants its session, from the fetch on its way or, after one for the user before, anew.
        Stage stage;
        Fetch fetch = Fetch::None;
        // The fetch that the wait sends, once nothing is on its way: the current session, after a
        // ready notice, or the session by its id.
        bool current = false;
        // The ready notices of any session that had come when the wait began to listen.
        uint64_t readyNoticesBefore = 0;
    };

    static void HandleGameSessionInvitationAnswered(GameSessionInvitationAnswered* notice, void* flow);
    static void HandleRejoinedLastGameSession(RejoinedLastGameSession* notice, void* flow);
    static void HandleGameSessionPartyInvitation(GameSessionPartyInvitation* notice, void* flow);
    static void HandleJoinAvailableGameSession(JoinAvailableGameSession* notice, void* flow);
    static void OnGameSessionReady(GameSessionReady* notice, void* flow);
    static void OnGameSessionUserLeft(GameSessionUserLeft* notice, void* flow);
    static void OnWaitSessionFetched(GameSession* session, void* wait);
    static void OnWaitRequestFailed(MethodCallException* error, void* wait);
    static void OnAnnouncedSessionFetched(GameSession* session, void* wait);
    static void OnAnnouncedSessionFetchFailed(MethodCallException* error, void* wait);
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
    // Sends a fetch of the session with the callbacks and their user data.
    void SendFetch(const Uuid& sessionId, bool current, ReadyCallback onSession, WebMethodErrorCallback onError,
                   void* userData);

    // The announced session's wait, or null.
    SessionWait* AnnouncedWait(const Uuid& sessionId);
    // A place for a newly announced session: the oldest wait without a fetch on its way gives way
    // when all are taken; null when every place holds a fetch.
    SessionWait* NewAnnouncedWait(const Uuid& sessionId, Kind kind);
    // The wait wants its session: it takes the fetch on its way, or sends one.
    void WantSession(SessionWait& wait, bool current);
    // A fetch's reply has come: true when it answers the wait, which then ends; otherwise the wait
    // goes on (and sends the fetch it wants), or its place is freed.
    bool SessionReplyAnswers(SessionWait& wait);
    void EndAnnouncedWait(SessionWait& wait);
    bool IsReady(const SessionWait& wait) const { return readyNotices_ > wait.readyNoticesBefore; }

    void FireReady(const GameSession& session, Kind kind);
    void NotifyPageUserJoinedGameServer();
    void EndWait(const Wait* wait);
    // Ends the waits that the predicate picks.
    template <class Predicate>
    void EndWaitsWhere(const Predicate& picked);
    // The wait of a reply that has come; null when the wait ended meanwhile (it is freed now).
    static Wait* Arrived(void* wait);

    NexluminaConn& connection_;
    // The requests' waits.
    std::vector<std::unique_ptr<Wait>> waits_;
    // The announced sessions' waits, oldest first; at most MaxEventWaits.
    std::vector<std::unique_ptr<SessionWait>> sessionWaits_;
    // The ready notices that have come, of any session.
    uint64_t readyNotices_ = 0;
    RateLimitedLog refusals_;
};

} // namespace NexluminaBootStrapper
