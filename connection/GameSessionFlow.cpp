#include "connection/GameSessionFlow.h"

#include "base/DebugLog.h"
#include "base/Exception.h"
#include "base/TextConversion.h"
#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "proxies/GameSessionUsers.h"
#include "proxies/GameSessions.h"
#include "records/GameSessionInvitationEvents.h"
#include "records/GameSessionRecords.h"
#include "records/GameSessionStatusEvents.h"
#include "records/GameSessionUserEvents.h"
#include "records/JoinAndMatchmakingEvents.h"

#include <algorithm>
#include <string>

namespace NexluminaBootStrapper {
namespace {

// The Uuid that an event carries as text; false, with a debug line, when the text is none.
bool ParseSessionId(const String& text, Uuid& out)
{
    try {
        out = Uuid(text);
        return true;
    } catch (const InvalidArgumentException&) {
        DebugLog("GameSessionFlow: an event's identifier is malformed; the event is ignored");
        return false;
    }
}

// The failure of a wait that has no one to tell of it, as the waits that events start.
void LogUnheardFailure(const MethodCallException& error)
{
    DebugLog("GameSessionFlow: %s", WideToAnsi(error.GetMessage().CStr()).Get());
}

} // namespace

GameSessionFlow::GameSessionFlow(NexluminaConn& connection)
    : connection_(connection), refusals_("GameSessionFlow: further lines of refused announcements")
{
}

GameSessionFlow::~GameSessionFlow() = default;

void GameSessionFlow::EndAllWaits()
{
    EndWaitsWhere([](const Wait&) { return true; });
    // A fetch on its way keeps its place until its reply comes, which answers no one.
    for (const std::unique_ptr<SessionWait>& wait : sessionWaits_) {
        wait->stage = SessionWait::Stage::Ended;
        if (wait->fetch == SessionWait::Fetch::OnItsWay) {
            wait->fetch = SessionWait::Fetch::ForTheUserBefore;
        }
    }
    std::erase_if(sessionWaits_, [](const std::unique_ptr<SessionWait>& wait) {
        return wait->fetch == SessionWait::Fetch::None;
    });
}

template <class Predicate>
void GameSessionFlow::EndWaitsWhere(const Predicate& picked)
{
    std::vector<const Wait*> ending;
    for (const std::unique_ptr<Wait>& wait : waits_) {
        if (!wait->ended && picked(*wait)) {
            ending.push_back(wait.get());
        }
    }
    for (const Wait* wait : ending) {
        EndWait(wait);
    }
}

void GameSessionFlow::StartGameSessionListening()
{
    GameSessions& sessions = *connection_.GetGameSessionsProxy();
    sessions.AddGameSessionInvitationAnsweredListener(&HandleGameSessionInvitationAnswered, this);
    sessions.AddRejoinedLastGameSessionListener(&HandleRejoinedLastGameSession, this);
    sessions.AddGameSessionPartyInvitationListener(&HandleGameSessionPartyInvitation, this);
    sessions.AddJoinAvailableGameSessionListener(&HandleJoinAvailableGameSession, this);
    sessions.AddGameSessionReadyListener(&OnGameSessionReady, this);
    sessions.AddMatchMakingFailureListener(&OnGameSessionMatchMakingFailure, this);
    sessions.AddGameSessionRequestNotificationListener(&OnWaitRequestNotification, this);
    connection_.GetGameSessionUsersProxy()->AddGameSessionUserLeftListener(&OnGameSessionUserLeft, this);
}

template <class Send>
void GameSessionFlow::StartRequestWait(ReadyCallback onSuccess, WebMethodErrorCallback onError, void* userData,
                                       bool awaitingRequestNotice, const Send& send)
{
    Wait& wait = *waits_.emplace_back(std::make_unique<Wait>(Wait{this, Uuid()}));
    wait.onReady = onSuccess;
    wait.onError = onError;
    wait.userData = userData;
    wait.awaitingMatch = true;
    wait.awaitingRequestNotice = awaitingRequestNotice;
    wait.inFlight = true;
    send(*connection_.GetGameSessionsProxy(), &wait);
}

void GameSessionFlow::QuickMatchAndWait(const String& sessionType, const Array<Expression>& filters,
                                        const JsonObjectSerializable* record1, const JsonObjectSerializable* record2,
                                        const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                        WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, true, [&](GameSessions& sessions, Wait* wait) {
        sessions.QuickMatchAsync(sessionType, filters, record1, record2, record3, &OnMatchRequestDone,
                                 &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::PrivateQuickMatchAndWait(const String& sessionType, const Array<Expression>& filters,
                                               const JsonObjectSerializable* record1,
                                               const JsonObjectSerializable* record2,
                                               const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                               WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.PrivateQuickMatchAsync(sessionType, filters, record1, record2, record3, &OnMatchRequestDone,
                                        &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::QuickMatchPlaylistAndWait(const String& playlist, ReadyCallback onSuccess,
                                                WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.QuickMatchPlaylistAsync(playlist, false, &OnMatchRequestDone, &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::QuickMatchPlaylistAndWait2(const String& playlist, ReadyCallback onSuccess,
                                                 WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.QuickMatchPlaylistAsync(playlist, true, &OnMatchRequestDone, &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::HostGameSessionAndWait(const String& sessionType, bool flag, const Array<Expression>& filters,
                                             const JsonObjectSerializable* record1,
                                             const JsonObjectSerializable* record2,
                                             const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                             WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.HostGameSessionAsync(sessionType, flag, filters, record1, record2, record3, &OnMatchRequestDone,
                                      &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::HostPrivateGameSessionAndWait(const String& sessionType, const Array<Expression>& filters,
                                                    const JsonObjectSerializable* record1,
                                                    const JsonObjectSerializable* record2,
                                                    const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                                    WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.HostPrivateGameSessionAsync(sessionType, filters, record1, record2, record3, &OnMatchRequestDone,
                                             &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::HostGameSessionPlaylistAndWait(const String& playlist, bool flag, ReadyCallback onSuccess,
                                                     WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.HostGameSessionPlaylistAsync(playlist, flag, false, &OnMatchRequestDone, &OnWaitRequestFailed,
                                              wait);
    });
}

void GameSessionFlow::HostGameSessionPlaylistAndWait2(const String& playlist, ReadyCallback onSuccess,
                                                      WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.HostGameSessionPlaylistAsync(playlist, false, true, &OnMatchRequestDone, &OnWaitRequestFailed,
                                              wait);
    });
}

void GameSessionFlow::JoinRegularMatchAndWait(const String& sessionType, bool flag, const Array<Expression>& filters,
                                              const JsonObjectSerializable* record1,
                                              const JsonObjectSerializable* record2,
                                              const JsonObjectSerializable* record3, ReadyCallback onSuccess,
                                              WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.JoinRegularMatchAsync(sessionType, flag, filters, record1, record2, record3, &OnMatchRequestDone,
                                       &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::JoinMatchPlaylistAndWait(const String& playlist, bool flag1, bool flag2,
                                               ReadyCallback onSuccess, WebMethodErrorCallback onError,
                                               void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.JoinMatchPlaylistAsync(playlist, flag1, flag2, &OnMatchRequestDone, &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::JoinGameSessionAndWait(const String& text1, const String& text2, bool flag,
                                             ReadyCallback onSuccess, WebMethodErrorCallback onError, void* userData)
{
    StartRequestWait(onSuccess, onError, userData, false, [&](GameSessions& sessions, Wait* wait) {
        sessions.JoinGameSessionAsync(text1, text2, connection_.GetGameMajorVersion(), flag, &OnMatchRequestDone,
                                      &OnWaitRequestFailed, wait);
    });
}

void GameSessionFlow::OnMatchRequestDone(GameSession* session, void* wait)
{
    Wait* arrived = Arrived(wait);
    if (arrived == nullptr) {
        return;
    }
    Wait& waiting = *arrived;
    if (session == nullptr) {
        // The session follows in a request notice.
        waiting.awaitingRequestNotice = true;
        return;
    }
    waiting.flow->SessionKnown(*session, waiting);
}

void GameSessionFlow::SessionKnown(const GameSession& session, Wait& wait)
{
    if (session.SessionStarted) {
        GameSession copy(session);
        OnWaitSessionFetched(&copy, &wait);
    } else {
        WaitForSessionReady(session.Id, wait);
    }
}

void GameSessionFlow::WaitForSessionReady(const Uuid& sessionId, Wait& wait)
{
    wait.targetSessionId = sessionId;
    wait.awaitingMatch = false;
    wait.awaitingRequestNotice = false;
    wait.listening = true;
}

void GameSessionFlow::OnGameSessionMatchMakingFailure(MatchMakingFailure* notice, void* flow)
{
    auto& self = *static_cast<GameSessionFlow*>(flow);
    const MethodCallException error(0, String(u"MatchMakingFailure"),
                                    String(u"Match making failed for '") + notice->GameSessionTypeName +
                                        u"'. Reason: '" + notice->Reason + u"'!");
    std::vector<const Wait*> failed;
    for (const std::unique_ptr<Wait>& wait : self.waits_) {
        if (wait->awaitingMatch) {
            failed.push_back(wait.get());
        }
    }
    for (const Wait* wait : failed) {
        self.ReportWaitError(error, *wait);
    }
}

void GameSessionFlow::OnWaitRequestNotification(GameSessionRequestNotification* notice, void* flow)
{
    auto& self = *static_cast<GameSessionFlow*>(flow);
    // The notice names no request: it answers the oldest one that waits for it.
    const auto waiting = std::find_if(self.waits_.begin(), self.waits_.end(),
                                      [](const std::unique_ptr<Wait>& wait) { return wait->awaitingRequestNotice; });
    if (waiting == self.waits_.end()) {
        return;
    }
    Wait& wait = **waiting;
    wait.awaitingRequestNotice = false;
    if (notice->ReturnGameSession == nullptr) {
        self.ReportWaitError(MethodCallException(0, String(u"GameSessionNotFound"), String(u"GameSessionNotFound")),
                             wait);
        return;
    }
    self.SessionKnown(*notice->ReturnGameSession, wait);
}

void GameSessionFlow::ReportWaitError(const MethodCallException& error, const Wait& wait)
{
    if (wait.onError != nullptr) {
        MethodCallException copy(error);
        wait.onError(&copy, wait.userData);
    } else {
        LogUnheardFailure(error);
    }
    EndWait(&wait);
}

void GameSessionFlow::HandleGameSessionInvitationAnswered(GameSessionInvitationAnswered* notice, void* flow)
{
    auto& self = *static_cast<GameSessionFlow*>(flow);
    Uuid invited;
    if (notice->Accepted && ParseSessionId(notice->InvitedUserId, invited) &&
        invited == self.connection_.GetUserIdRef()) {
        self.StartGameSessionWait(notice->GameSessionId, notice->SessionReady, Kind::Invited);
    }
}

void GameSessionFlow::HandleRejoinedLastGameSession(RejoinedLastGameSession* notice, void* flow)
{
    static_cast<GameSessionFlow*>(flow)->StartGameSessionWait(notice->GameSessionId, notice->SessionReady,
                                                              Kind::Rejoined);
}

void GameSessionFlow::HandleGameSessionPartyInvitation(GameSessionPartyInvitation* notice, void* flow)
{
    static_cast<GameSessionFlow*>(flow)->StartGameSessionWait(notice->GameSessionId, notice->SessionReady,
                                                              Kind::Party);
}

void GameSessionFlow::HandleJoinAvailableGameSession(JoinAvailableGameSession* notice, void* flow)
{
    static_cast<GameSessionFlow*>(flow)->StartGameSessionWait(notice->GameSessionId, notice->SessionReady,
                                                              Kind::Party);
}

void GameSessionFlow::StartGameSessionWait(const String& sessionId, bool sessionReady, Kind kind)
{
    Uuid target;
    if (!ParseSessionId(sessionId, target)) {
        return;
    }
    // The platform may announce a session again, and any number of them: the newest announcement
    // of a session stands.
    SessionWait* wait = AnnouncedWait(target);
    if (wait != nullptr) {
        // The newest announcement is the youngest wait.
        const auto held = std::ranges::find(sessionWaits_, wait, &std::unique_ptr<SessionWait>::get);
        std::rotate(held, held + 1, sessionWaits_.end());
    } else if ((wait = NewAnnouncedWait(target, kind)) == nullptr) {
        refusals_.Write("GameSessionFlow: a session announced while " + std::to_string(MaxEventWaits) +
                        " sessions are being fetched is not followed");
        return;
    }
    wait->kind = kind;
    wait->readyNoticesBefore = readyNotices_;
    if (sessionReady) {
        WantSession(*wait, false);
    } else {
        wait->stage = SessionWait::Stage::Listening;
    }
}

GameSessionFlow::SessionWait* GameSessionFlow::AnnouncedWait(const Uuid& sessionId)
{
    const auto found =
        std::ranges::find_if(sessionWaits_, [&](const auto& wait) { return wait->sessionId == sessionId; });
    return found != sessionWaits_.end() ? found->get() : nullptr;
}

GameSessionFlow::SessionWait* GameSessionFlow::NewAnnouncedWait(const Uuid& sessionId, Kind kind)
{
    if (sessionWaits_.size() >= MaxEventWaits) {
        // A place whose fetch is on its way is kept: its reply is still to come.
        const auto oldest = std::ranges::find_if(
            sessionWaits_, [](const auto& wait) { return wait->fetch == SessionWait::Fetch::None; });
        if (oldest == sessionWaits_.end()) {
            return nullptr;
        }
        sessionWaits_.erase(oldest);
    }
    return sessionWaits_
        .emplace_back(std::make_unique<SessionWait>(
            SessionWait{this, sessionId, kind, SessionWait::Stage::Listening}))
        .get();
}

void GameSessionFlow::WantSession(SessionWait& wait, bool current)
{
    wait.stage = SessionWait::Stage::Fetching;
    wait.current = current;
    // A fetch on its way for this user brings the session as well as a new one would; one for the
    // user before is let come first.
    if (wait.fetch == SessionWait::Fetch::None) {
        wait.fetch = SessionWait::Fetch::OnItsWay;
        SendFetch(wait.sessionId, current, &OnAnnouncedSessionFetched, &OnAnnouncedSessionFetchFailed, &wait);
    }
}

void GameSessionFlow::SendFetch(const Uuid& sessionId, bool current, ReadyCallback onSession,
                                WebMethodErrorCallback onError, void* userData)
{
    GameSessions& sessions = *connection_.GetGameSessionsProxy();
    const Uuid& gameId = connection_.GetGameIdRef();
    if (current) {
        sessions.GetCurrentGameSessionAsync(&gameId, &sessionId, onSession, onError, userData);
    } else {
        sessions.GetByIdAsync(&gameId, &sessionId, onSession, onError, userData);
    }
}

bool GameSessionFlow::SessionReplyAnswers(SessionWait& wait)
{
    const bool forTheWait = wait.fetch == SessionWait::Fetch::OnItsWay;
    wait.fetch = SessionWait::Fetch::None;
    if (wait.stage == SessionWait::Stage::Fetching) {
        if (forTheWait) {
            return true;
        }
        WantSession(wait, wait.current);
    } else if (wait.stage == SessionWait::Stage::Ended) {
        EndAnnouncedWait(wait);
    }
    return false;
}

void GameSessionFlow::EndAnnouncedWait(SessionWait& wait)
{
    wait.stage = SessionWait::Stage::Ended;
    if (wait.fetch == SessionWait::Fetch::None) {
        std::erase_if(sessionWaits_, [&wait](const auto& entry) { return entry.get() == &wait; });
    }
}

void GameSessionFlow::OnAnnouncedSessionFetched(GameSession* session, void* wait)
{
    auto& answered = *static_cast<SessionWait*>(wait);
    GameSessionFlow& self = *answered.flow;
    if (!self.SessionReplyAnswers(answered)) {
        return;
    }
    // Ended first: whoever hears of the session may announce it again, or change the user.
    const Kind kind = answered.kind;
    self.EndAnnouncedWait(answered);
    // A reply without a session still ends the wait.
    if (session != nullptr) {
        self.FireReady(*session, kind);
    }
    self.NotifyPageUserJoinedGameServer();
}

void GameSessionFlow::OnAnnouncedSessionFetchFailed(MethodCallException* error, void* wait)
{
    auto& answered = *static_cast<SessionWait*>(wait);
    GameSessionFlow& self = *answered.flow;
    if (!self.SessionReplyAnswers(answered)) {
        return;
    }
    self.EndAnnouncedWait(answered);
    LogUnheardFailure(error != nullptr ? *error : MethodCallException());
}

void GameSessionFlow::Fetch(Wait& wait, bool current)
{
    wait.listening = false;
    wait.inFlight = true;
    SendFetch(wait.targetSessionId, current, &OnWaitSessionFetched, &OnWaitRequestFailed, &wait);
}

void GameSessionFlow::OnGameSessionReady(GameSessionReady* notice, void* flow)
{
    auto& self = *static_cast<GameSessionFlow*>(flow);
    Uuid session;
    if (!ParseSessionId(notice->GameSessionId, session)) {
        return;
    }
    ++self.readyNotices_;
    SessionWait* announced = self.AnnouncedWait(session);
    if (announced != nullptr && announced->stage == SessionWait::Stage::Listening) {
        self.WantSession(*announced, true);
    }
    for (const std::unique_ptr<Wait>& wait : self.waits_) {
        if (!wait->listening) {
            continue;
        }
        wait->ready = true;
        if (session == wait->targetSessionId) {
            self.Fetch(*wait, true);
        }
    }
}

void GameSessionFlow::OnGameSessionUserLeft(GameSessionUserLeft* notice, void* flow)
{
    auto& self = *static_cast<GameSessionFlow*>(flow);
    Uuid userSession;
    Uuid session;
    if (!ParseSessionId(notice->UserSessionId, userSession) || !ParseSessionId(notice->GameSessionId, session) ||
        userSession != self.connection_.GetUserSessionIdRef()) {
        return;
    }
    // The user left before the session became ready: the wait ends, and the start-up waits have
    // no one to tell of the failure.
    const MethodCallException notReady(0, String(u"GameSessionNotReady"), String(u"GameSessionNotReady"));
    SessionWait* announced = self.AnnouncedWait(session);
    if (announced != nullptr && announced->stage == SessionWait::Stage::Listening && !self.IsReady(*announced)) {
        self.EndAnnouncedWait(*announced);
        LogUnheardFailure(notReady);
    }
    const auto left = std::find_if(self.waits_.begin(), self.waits_.end(), [&](const std::unique_ptr<Wait>& wait) {
        return wait->listening && !wait->ready && wait->targetSessionId == session;
    });
    if (left != self.waits_.end()) {
        self.ReportWaitError(notReady, **left);
    }
}

void GameSessionFlow::OnWaitSessionFetched(GameSession* session, void* wait)
{
    const Wait* arrived = Arrived(wait);
    if (arrived == nullptr) {
        return;
    }
    const Wait& ended = *arrived;
    GameSessionFlow& self = *ended.flow;
    if (session != nullptr) {
        ended.onReady(session, ended.userData);
    }
    self.NotifyPageUserJoinedGameServer();
    self.EndWait(&ended);
}

void GameSessionFlow::OnWaitRequestFailed(MethodCallException* error, void* wait)
{
    const Wait* arrived = Arrived(wait);
    if (arrived == nullptr) {
        return;
    }
    const Wait& ended = *arrived;
    ended.flow->ReportWaitError(error != nullptr ? *error : MethodCallException(), ended);
}

void GameSessionFlow::FireReady(const GameSession& session, Kind kind)
{
    GameSessions& sessions = *connection_.GetGameSessionsProxy();
    switch (kind) {
    case Kind::Invited: {
        InvitedGameSessionReadyParams params(session);
        sessions.FireInvitedGameSessionReady(&params);
        break;
    }
    case Kind::Rejoined: {
        RejoinedGameSessionReadyParams params(session);
        sessions.FireRejoinedGameSessionReady(&params);
        break;
    }
    case Kind::Party: {
        PartyGameSessionReadyParams params(session);
        sessions.FirePartyGameSessionReady(&params);
        break;
    }
    }
}

void GameSessionFlow::NotifyPageUserJoinedGameServer()
{
    if (Overlay* overlay = connection_.GetOverlay(); overlay != nullptr && overlay->GetWebBrowser() != nullptr) {
        overlay->CallPageFunction(u"OnUserJoinedGameServer");
    }
}

std::size_t GameSessionFlow::WaitCount() const
{
    return static_cast<std::size_t>(
        std::ranges::count_if(waits_, [](const std::unique_ptr<Wait>& wait) { return !wait->ended; }) +
        std::ranges::count_if(sessionWaits_, [](const std::unique_ptr<SessionWait>& wait) {
            return wait->stage != SessionWait::Stage::Ended;
        }));
}

void GameSessionFlow::EndWait(const Wait* wait)
{
    const auto held = std::find_if(waits_.begin(), waits_.end(),
                                   [wait](const std::unique_ptr<Wait>& entry) { return entry.get() == wait; });
    if (held == waits_.end()) {
        return;
    }
    if (Wait& ending = **held; ending.inFlight) {
        ending.ended = true;
        ending.listening = false;
        ending.awaitingMatch = false;
        ending.awaitingRequestNotice = false;
        return;
    }
    waits_.erase(held);
}

GameSessionFlow::Wait* GameSessionFlow::Arrived(void* wait)
{
    auto* arrived = static_cast<Wait*>(wait);
    arrived->inFlight = false;
    if (arrived->ended) {
        arrived->flow->EndWait(arrived);
        return nullptr;
    }
    return arrived;
}

} // namespace NexluminaBootStrapper
