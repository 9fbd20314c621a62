#include "connection/GameSessionFlow.h"
#include "json/JsonObject.h"
#include "proxies/GameSessionReadyParams.h"
#include "proxies/GameSessions.h"
#include "records/GameSessionRecords.h"
#include "records/Event.h"
#include "tests/connection/ConnectionFixture.h"
#include "tests/support/CostGrowth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// An identifier is the shard, a dash and 32 hexadecimal digits; in JSON records the session's
// shard and digits are separate fields.
constexpr char sessionOne[] = "4-00000000000000000000000000000001";
constexpr char sessionTwo[] = "4-00000000000000000000000000000002";

// One listener for all three kinds of ready notice: the recorded type name tells them apart, and
// the untyped pointer is the vector given when the listener was added.
template <class Params>
void RecordNotice(Params* params, void* seen)
{
    static_cast<std::vector<std::string>*>(seen)->push_back(Narrow(params->GetTypeName()) + " " +
                                                            Narrow(params->TargetGameSession.Id.ToString()));
}

// The game-session flow of a signed-in connection, with the events handed to the connection as the
// events-server client hands them, and the web service answering every fetch with a started session.
class GameSessionFlowTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        // A session announced as ready is fetched with GetById and one that turns ready later with
        // GetCurrentGameSession, so both need an answer. The answer names session one whichever
        // session was asked for, which is why later expectations show session one for other
        // sessions too.
        for (const char* method : {"GetById", "GetCurrentGameSession"}) {
            Standin().Post("webservice/answers",
                           std::string(R"({"webObject":"GameSessions","method":")") + method +
                               R"(","always":{"result":{"Id":{"Shard":4,"Id":"00000000000000000000000000000001"},)"
                               R"("SessionStarted":true}}})");
        }
        Connect();
        SignIn(TokenA);
        GameSessions& sessions = *connection_->GetGameSessionsProxy();
        sessions.AddInvitedGameSessionReadyListener(&RecordNotice<InvitedGameSessionReadyParams>, &notices_);
        sessions.AddRejoinedGameSessionReadyListener(&RecordNotice<RejoinedGameSessionReadyParams>, &notices_);
        sessions.AddPartyGameSessionReadyListener(&RecordNotice<PartyGameSessionReadyParams>, &notices_);
    }

    // The record and the event live for this call alone; whatever a wait needs later has to be
    // taken from them before OnEventReceived returns.
    void Deliver(const std::string& name, const std::string& parameters)
    {
        const JsonObject object(Wide(parameters));
        Event event(String(), &object, Wide(name));
        connection_->OnEventReceived(&event);
    }
    std::size_t Waits() { return connection_->GetGameSessionFlow()->WaitCount(); }
    // Releases the replies that the stand-in holds, as many as given, each once it holds it.
    void ReleaseHeldReplies(int count)
    {
        // A single release may come before the reply is held, so the released ones are added up
        // over the ticks until the count is reached.
        int released = 0;
        TickUntil([&] {
            released += std::stoi(Standin().Post("stalls/release", "{}"));
            return released >= count;
        });
    }
    // Replaces the answer to both fetch methods; it applies to requests that come afterwards, not
    // to replies already held.
    void AnswerFetches(const std::string& answer)
    {
        for (const char* method : {"GetById", "GetCurrentGameSession"}) {
            Standin().Post("webservice/answers", std::string(R"({"webObject":"GameSessions","method":")") + method +
                                                     R"(","always":)" + answer + "}");
        }
    }
    // The requests whose replies the stand-in holds.
    std::size_t HeldRequests() const
    {
        std::size_t held = 0;
        for (int i = 0; i < Standin().RequestCount(); ++i) {
            held += Standin().RequestField(i, "outcome") == "stalled" ? 1 : 0;
        }
        return held;
    }
    // Ticks until every client in flight is one whose reply the stand-in holds: then no fetch is on
    // its way uncounted (the connection's other requests are answered).
    std::size_t HeldOnceEveryClientIsHeld()
    {
        TickUntil([this] { return factory_->InFlight() == static_cast<int>(HeldRequests()); });
        return HeldRequests();
    }
    std::size_t Fetches() const
    {
        return WebCallsOf("GameSessions", "GetById").size() +
               WebCallsOf("GameSessions", "GetCurrentGameSession").size();
    }
    // Counts since the connection was made, as nothing here clears the page's calls; a test that
    // loops has to compare with an earlier count.
    std::size_t PageNotices()
    {
        const auto calls = PageCalls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "OnUserJoinedGameServer []"));
    }

    std::vector<std::string> notices_;
};

TEST_F(GameSessionFlowTest, ARepeatedReadyNoticeFetchesOnceAndEndingOneWaitLeavesTheOther)
{
    // Both sessions are announced as not ready, so their waits listen for a ready notice and fetch
    // nothing yet.
    Deliver("JoinAvailableGameSession", std::string(R"({"GameSessionId":")") + sessionOne + R"(","SessionReady":false})");
    Deliver("GameSessionPartyInvitation", std::string(R"({"GameSessionId":")") + sessionTwo + R"(","SessionReady":false})");
    ASSERT_EQ(Waits(), 2u);

    const std::string readyOne = std::string(R"({"GameSessionId":")") + sessionOne + "\"}";
    Deliver("GameSessionReady", readyOne);
    // The second notice comes while the first one's fetch is on its way and must not start
    // another.
    Deliver("GameSessionReady", readyOne);
    TickUntil([this] { return Waits() == 1; });
    // By now the wait has ended, so a third notice finds nothing to act on. The ticks that follow
    // give a mistaken fetch the time to show itself.
    Deliver("GameSessionReady", readyOne);
    for (int tick = 0; tick < 20; ++tick) {
        connection_->Tick(0.033f);
    }
    EXPECT_EQ(notices_, std::vector<std::string>{"PartyGameSessionReadyParams 4-00000000000000000000000000000001"});
    EXPECT_EQ(PageNotices(), 1u);
    ASSERT_EQ(Waits(), 1u) << "the second session's wait goes on";

    Deliver("GameSessionReady", std::string(R"({"GameSessionId":")") + sessionTwo + "\"}");
    TickUntil([this] { return Waits() == 0; });
    EXPECT_EQ(notices_.size(), 2u);
    EXPECT_EQ(PageNotices(), 2u);
}

std::string SessionId(int number)
{
    // 32 digits and the terminating zero. The number is written in hexadecimal: 200 ends in c8.
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032x", number);
    return std::string("4-") + digits;
}

std::string Announcement(int number, bool ready)
{
    return R"({"GameSessionId":")" + SessionId(number) + R"(","SessionReady":)" + (ready ? "true" : "false") + "}";
}

std::string ReadyNotice(int number)
{
    return R"({"GameSessionId":")" + SessionId(number) + "\"}";
}

std::string UserLeftNotice(int number)
{
    // The user session ending in a2 is that of the signed-in user; a notice with another one
    // leaves the waits alone.
    return R"({"UserSessionId":"1-000000000000000000000000000000a2","GameSessionId":")" + SessionId(number) + "\"}";
}

std::string StartedSessionJson(int number)
{
    // Drops the leading "4-", because the shard has a field of its own: session 7 becomes Shard 4
    // and an Id of 31 zeros and a 7.
    return R"({"Id":{"Shard":4,"Id":")" + SessionId(number).substr(2) + R"("},"SessionStarted":true})";
}

std::size_t CountStarting(const std::vector<std::string>& texts, const std::string& start)
{
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return text.starts_with(start); }));
}

// However many sessions the platform announces, the waits stay bounded: a session announced again
// has one wait, the oldest give way to the newest, and a change of user ends them all, so that no
// later notice, nor a reply on its way, brings the user before a session.
TEST_F(GameSessionFlowTest, TheWaitsThatEventsStartAreBoundedAndEndWithTheUser)
{
    const auto announce = [this](int number, bool ready) {
        Deliver("JoinAvailableGameSession", R"({"GameSessionId":")" + SessionId(number) + R"(","SessionReady":)" +
                                                (ready ? "true" : "false") + "}");
    };
    const auto readyNotice = [this](int number) {
        Deliver("GameSessionReady", R"({"GameSessionId":")" + SessionId(number) + "\"}");
    };
    announce(1, false);
    // The same session again replaces its wait instead of adding one.
    announce(1, false);
    EXPECT_EQ(Waits(), 1u) << "a session announced again";
    // With a bound of 32, the waits left at the end are those of sessions 169 to 200.
    for (int number = 2; number <= 200; ++number) {
        announce(number, false);
    }
    EXPECT_EQ(Waits(), GameSessionFlow::MaxEventWaits);
    readyNotice(1);
    EXPECT_EQ(Waits(), GameSessionFlow::MaxEventWaits) << "the oldest wait is gone";
    readyNotice(200);
    TickUntil([this] { return Waits() == GameSessionFlow::MaxEventWaits - 1; });
    // One fetch in all, for session 200: the notice for session 1 started none, as its wait had
    // given way.
    EXPECT_EQ(WebCallsOf("GameSessions", "GetCurrentGameSession").size(), 1u);

    // A fetch for the user before is held on its way while another user signs in.
    Standin().Post("webservice/answers", R"({"webObject":"GameSessions","method":"GetById","answers":[{"stall":true,)"
                                         R"("result":{"Id":{"Shard":4,"Id":"00000000000000000000000000000002"},)"
                                         R"("SessionStarted":true}}]})");
    // Session 150 lost its wait long ago, so this starts a new one, which fetches at once because
    // the session is announced as ready.
    announce(150, true);
    TickUntil([this] { return WebCallsOf("GameSessions", "GetById").size() == 1; });
    SignIn(TokenB);
    EXPECT_EQ(Waits(), 0u);
    // Session 199 was still being waited for under the first user, so a fetch now would show that
    // its wait had survived.
    readyNotice(199);
    ReleaseHeldReplies(1);
    // The new user's own session, asked for once the held reply is on its way.
    announce(7, true);
    // The first notice is from session 200 and the second from session 7 of the new user; the
    // released reply adds none.
    TickUntil([this] { return notices_.size() == 2; });
    EXPECT_EQ(WebCallsOf("GameSessions", "GetCurrentGameSession").size(), 1u) << "no fetch for the user before";
    const std::string one = "PartyGameSessionReadyParams " + std::string(sessionOne);
    EXPECT_EQ(notices_, (std::vector<std::string>{one, one})) << "the reply for the user before comes to nothing";
    EXPECT_EQ(PageNotices(), 2u);

    announce(8, false);
    // Signing out ends the waits just as a change of user does.
    SignOut();
    EXPECT_EQ(Waits(), 0u);
}

// However many sessions the events server says are ready while the service is silent, the fetches on
// their way stay within the waits' bound: a session announced again takes over the fetch on its way,
// and a session announced while every place holds a fetch is not followed. Once the replies come, the
// sessions are followed again.
TEST_F(GameSessionFlowTest, ReadyAnnouncementsWhileTheServiceIsSilentLeaveABoundedNumberOfFetches)
{
    constexpr std::size_t places = GameSessionFlow::MaxEventWaits;
    // From here on each fetch is held, so a wait that has begun one keeps its place.
    AnswerFetches(R"({"stall":true,"result":)" + StartedSessionJson(1) + "}");
    // Sessions 1 to 32 take the places. Unlike waits that merely listen, these do not give way to
    // newer sessions, so the other 968 are turned away.
    for (int number = 1; number <= 1000; ++number) {
        Deliver("JoinAvailableGameSession", Announcement(number, true));
    }
    // The first sessions hold the places; four of these are among them.
    for (int number = 1; number <= 1000; number += 10) {
        // Announces 1, 11, 21, 31, 41 and so on; the first four are among the 32 followed and
        // change to the rejoined kind without a new fetch.
        Deliver("RejoinedLastGameSession", Announcement(number, true));
    }
    EXPECT_EQ(HeldOnceEveryClientIsHeld(), places) << "clients in flight";
    // More ticks, then the same count again: no fetch may start late for a session that was turned
    // away.
    for (int tick = 0; tick < 20; ++tick) {
        connection_->Tick(0.033f);
    }
    EXPECT_EQ(HeldOnceEveryClientIsHeld(), places) << "clients in flight";
    EXPECT_EQ(Fetches(), places);
    EXPECT_EQ(Waits(), places);
    EXPECT_TRUE(Logged("GameSessionFlow: a session announced while 32 sessions are being fetched is not followed"));

    // The answers have to stop stalling before the release, or a fetch made afterwards would be
    // held as well.
    AnswerFetches(R"({"result":)" + StartedSessionJson(1) + "}");
    ReleaseHeldReplies(static_cast<int>(places));
    TickUntil([this] { return Waits() == 0; });
    // The sessions turned away are not taken up later: there are 32 notices for the 32 places.
    EXPECT_EQ(notices_.size(), places);
    EXPECT_EQ(CountStarting(notices_, "RejoinedGameSessionReadyParams"), 4u) << "the newest announcement stands";
    EXPECT_EQ(PageNotices(), places);

    // A new session number shows that the places are free again.
    Deliver("JoinAvailableGameSession", Announcement(2000, true));
    TickUntil([this] { return notices_.size() == places + 1; });
    EXPECT_EQ(Fetches(), places + 1);
}

// A session has one fetch on its way at most: a newer wait for it takes over the fetch of the one
// before, a wait that listens again lets that reply pass and fetches once it hears that the session
// is ready, and after a change of user the new user's wait fetches anew only once the reply for the
// user before has come, which comes to nothing.
TEST_F(GameSessionFlowTest, AnAnnouncedSessionHasOneFetchOnItsWayAtMost)
{
    using Events = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        // While the first announcement's fetch is held, and once its reply has come.
        Events meanwhile;
        // Delivered after the held reply has been handled, when no client is in flight any more.
        Events after;
        // Fetches over the whole case, including the first one, whose reply is held.
        std::size_t fetches;
        std::vector<std::string> notices;
        // Signs in as another user before the events of "meanwhile", so that these count for the
        // new user.
        bool signsInAgain = false;
    };
    const std::string party = "PartyGameSessionReadyParams " + SessionId(1);
    // The cases differ in who uses the held reply. A ready notice that comes before it lets the
    // newer wait take it: one fetch. If the notice comes after it, the reply has passed unused and
    // a second fetch is needed. Leaving ends the wait, so the reply brings no notice. For another
    // user the old reply is discarded and a second fetch follows.
    const Case cases[] = {
        {"announced again, as another kind", {{"RejoinedLastGameSession", Announcement(1, true)}}, {}, 1,
         {"RejoinedGameSessionReadyParams " + SessionId(1)}},
        {"announced again as not ready, then ready",
         {{"JoinAvailableGameSession", Announcement(1, false)}, {"GameSessionReady", ReadyNotice(1)}}, {}, 1, {party}},
        {"announced again as not ready, and ready after the reply",
         {{"JoinAvailableGameSession", Announcement(1, false)}}, {{"GameSessionReady", ReadyNotice(1)}}, 2, {party}},
        {"announced again as not ready, and left", {{"JoinAvailableGameSession", Announcement(1, false)},
                                                    {"GameSessionUserLeft", UserLeftNotice(1)}},
         {}, 1, {}},
        {"announced again for another user", {{"JoinAvailableGameSession", Announcement(1, true)}}, {}, 2, {party},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignIn(TokenA);
        notices_.clear();
        // The page's calls pile up over the cases, so the count before this one is kept for the
        // comparison below.
        const std::size_t pageNotices = PageNotices();
        // Clears the recorded requests so that Fetches() starts from zero in each case.
        Standin().Post("requests/clear", "{}");
        AnswerFetches(R"({"stall":true,"result":)" + StartedSessionJson(1) + "}");
        Deliver("JoinAvailableGameSession", Announcement(1, true));
        TickUntil([this] { return Fetches() == 1; });
        if (c.signsInAgain) {
            SignIn(TokenB);
        }
        for (const auto& [name, record] : c.meanwhile) {
            Deliver(name, record);
        }
        for (int tick = 0; tick < 10; ++tick) {
            connection_->Tick(0.033f);
        }
        // True for the new user as well: the second fetch must not start while the reply for the
        // user before is still out.
        EXPECT_EQ(HeldOnceEveryClientIsHeld(), 1u) << "clients in flight";
        EXPECT_EQ(Fetches(), 1u);

        // Set before the release, since the new user's wait may fetch as soon as the old reply has
        // come.
        AnswerFetches(R"({"result":)" + StartedSessionJson(1) + "}");
        ReleaseHeldReplies(1);
        // The old reply has to be dealt with before the later events come; a ready notice too
        // early would take that fetch over, and the third case would count one fetch instead of
        // two.
        TickUntil([this] { return HeldRequests() == 0 && factory_->InFlight() == 0; });
        for (const auto& [name, record] : c.after) {
            Deliver(name, record);
        }
        TickUntil([this] { return Waits() == 0 && factory_->InFlight() == 0; });
        EXPECT_EQ(Fetches(), c.fetches);
        EXPECT_EQ(notices_, c.notices);
        EXPECT_EQ(PageNotices() - pageNotices, c.notices.size());
        if (c.signsInAgain) {
            // The last request carries the second user's token, so the notice did not come from
            // the first user's reply.
            EXPECT_NE(WebCallsOf("GameSessions", "GetById").back().find(Narrow(String(TokenB))), std::string::npos)
                << "the new user's own fetch";
        }
    }
}

TEST_F(GameSessionFlowTest, EachEventStartsItsWaitAsItsFieldsSay)
{
    struct Case {
        const char* what;
        const char* name;
        std::string parameters;
        // Waits right after the event; notices once the fetches are done.
        std::size_t waiting;
        std::vector<std::string> notices;
    };
    const std::string one = sessionOne;
    // The user id ending in a1 is that of the signed-in user and the one ending in ff is someone
    // else's. Being ready does not matter unless the invitation was accepted, and by this very
    // user.
    const std::vector<Case> cases = {
        {"an invitation that another user accepted", "GameSessionInvitationAnswered",
         R"({"Accepted":true,"InvitedUserId":"1-000000000000000000000000000000ff","GameSessionId":")" + one +
             R"(","SessionReady":true})",
         0, {}},
        {"an invitation that the user declined", "GameSessionInvitationAnswered",
         R"({"Accepted":false,"InvitedUserId":"1-000000000000000000000000000000a1","GameSessionId":")" + one +
             R"(","SessionReady":true})",
         0, {}},
        {"an invitation that the user accepted, ready at once", "GameSessionInvitationAnswered",
         R"({"Accepted":true,"InvitedUserId":"1-000000000000000000000000000000a1","GameSessionId":")" + one +
             R"(","SessionReady":true})",
         1, {"InvitedGameSessionReadyParams " + one}},
        {"a rejoined session, ready at once", "RejoinedLastGameSession",
         R"({"GameSessionId":")" + one + R"(","SessionReady":true})", 1, {"RejoinedGameSessionReadyParams " + one}},
        {"a session id that is no identifier", "JoinAvailableGameSession",
         R"({"GameSessionId":"not an id","SessionReady":true})", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices_.clear();
        // A malformed identifier must not throw out of the event handler: the event is logged and
        // dropped.
        EXPECT_NO_THROW(Deliver(c.name, c.parameters));
        // Read before any tick: the wait starts within the delivery itself, and its fetch has not
        // been answered yet.
        EXPECT_EQ(Waits(), c.waiting);
        TickUntil([this] { return Waits() == 0; });
        EXPECT_EQ(notices_, c.notices);
    }
    EXPECT_TRUE(Logged("GameSessionFlow: an event's identifier is malformed; the event is ignored"));
}

TEST_F(GameSessionFlowTest, LeavingTheSessionBeforeItIsReadyEndsTheWaitAndAfterAReadyNoticeDoesNot)
{
    // Announced as not ready, so the wait listens and can still be ended by the user's leaving.
    const std::string waitFor = std::string(R"({"GameSessionId":")") + sessionTwo + R"(","SessionReady":false})";
    const std::string left = std::string(R"({"UserSessionId":"1-000000000000000000000000000000a2","GameSessionId":")") +
                             sessionTwo + "\"}";
    Deliver("JoinAvailableGameSession", waitFor);
    Deliver("GameSessionUserLeft",
            std::string(R"({"UserSessionId":"1-000000000000000000000000000000ff","GameSessionId":")") + sessionTwo +
                "\"}");
    EXPECT_EQ(Waits(), 1u) << "another user left";
    Deliver("GameSessionUserLeft", left);
    EXPECT_EQ(Waits(), 0u);

    Deliver("JoinAvailableGameSession", waitFor);
    // The ready notice names the other session, so this wait does not end, yet from then on the
    // user's leaving no longer ends it either.
    Deliver("GameSessionReady", std::string(R"({"GameSessionId":")") + sessionOne + "\"}");
    Deliver("GameSessionUserLeft", left);
    EXPECT_EQ(Waits(), 1u) << "a ready notice came first";
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(PageNotices(), 0u);
}

// How a request's wait ended: "ready <session id>" or "error <URL text>".
void RecordReadySession(GameSession* session, void* outcomes)
{
    static_cast<std::vector<std::string>*>(outcomes)->push_back("ready " + Narrow(session->Id.ToString()));
}

void RecordWaitError(MethodCallException* error, void* outcomes)
{
    // GetUrl carries the text that identifies the failure here, such as GameSessionNotFound, or
    // the whole matchmaking message.
    static_cast<std::vector<std::string>*>(outcomes)->push_back("error " + Narrow(error->GetUrl()));
}

std::string SessionJson(const char* id, bool started)
{
    const std::string text = id;
    return R"({"Id":{"Shard":4,"Id":")" + text.substr(2) + R"("},"SessionStarted":)" + (started ? "true" : "false") +
           "}";
}

TEST_F(GameSessionFlowTest, ARequestsWaitEndsWithItsSessionOrItsError)
{
    struct Case {
        const char* what;
        std::string reply;
        // Delivered once the reply is in, as name and record.
        std::vector<std::pair<std::string, std::string>> events;
        std::string outcome;
    };
    const std::string one = sessionOne;
    // The reply to QuickMatch decides what the wait does next. A started session ends it at once,
    // one not yet started makes it listen for that session's ready notice, and null makes it wait
    // for a notice about the request. In "a session that starts later" the reply names session
    // two, but the outcome is session one, since the fetch after the ready notice gets the answer
    // scripted in SetUp.
    const std::vector<Case> cases = {
        {"a started session", R"({"result":)" + SessionJson(sessionOne, true) + "}", {}, "ready " + one},
        {"a session that starts later", R"({"result":)" + SessionJson(sessionTwo, false) + "}",
         {{"GameSessionReady", std::string(R"({"GameSessionId":")") + sessionTwo + "\"}"}}, "ready " + one},
        {"a notice with the session", R"({"result":null})",
         {{"GameSessionRequestNotification", R"({"ReturnGameSession":)" + SessionJson(sessionOne, true) + "}"}},
         "ready " + one},
        {"a notice without a session", R"({"result":null})", {{"GameSessionRequestNotification", "{}"}},
         "error GameSessionNotFound"},
        {"matchmaking fails", R"({"result":null})",
         {{"MatchMakingFailure", R"({"GameSessionTypeName":"Deathmatch","Reason":"NoServers"})"}},
         "error Match making failed for 'Deathmatch'. Reason: 'NoServers'!"},
        {"the user leaves before it starts", R"({"result":)" + SessionJson(sessionTwo, false) + "}",
         {{"GameSessionUserLeft",
           std::string(R"({"UserSessionId":"1-000000000000000000000000000000a2","GameSessionId":")") + sessionTwo +
               "\"}"}},
         "error GameSessionNotReady"},
        {"the request fails", R"({"error":{"Name":"NoSuchType","Message":"unknown type"}})", {},
         "error NoSuchType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Standin().Post("webservice/answers",
                       R"({"webObject":"GameSessions","method":"QuickMatch","answers":[)" + c.reply + "]}");
        // The callbacks write into this vector through the untyped pointer, so it has to stay
        // alive until the wait has ended; the loop waits for that below.
        std::vector<std::string> outcomes;
        connection_->GetGameSessionFlow()->QuickMatchAndWait(String(u"Deathmatch"), Array<Expression>(), nullptr,
                                                             nullptr, nullptr, &RecordReadySession, &RecordWaitError,
                                                             &outcomes);
        TickUntil([&] { return WebCallsOf("GameSessions", "QuickMatch").size() == 1; });
        // Gives the reply time to be handled first; an event delivered earlier would meet a wait
        // that does not know its session yet.
        for (int tick = 0; tick < 10; ++tick) {
            connection_->Tick(0.033f);
        }
        for (const auto& [name, record] : c.events) {
            Deliver(name, record);
        }
        TickUntil([&] { return Waits() == 0; });
        // Exactly one entry: a wait calls either the ready or the error callback, and calls it
        // once.
        EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
        EXPECT_NE(WebCallsOf("GameSessions", "QuickMatch")[0].find(R"("params":["Deathmatch",[],null,null,null])"),
                  std::string::npos);
        // The next case again expects a single QuickMatch call, so this one's has to go.
        Standin().Post("requests/clear", "{}");
    }
    EXPECT_TRUE(notices_.empty()) << "a request's wait fires no ready notice";
}

TEST_F(GameSessionFlowTest, TheWaitingRequestsSendTheirOwnConstants)
{
    using Flow = GameSessionFlow;
    struct Case {
        const char* method;
        // A plain function pointer is enough, as the lambdas below capture nothing and get the
        // flow and the vector as arguments.
        void (*start)(Flow& flow, std::vector<std::string>* outcomes);
        const char* params;
    };
    // The expected parameters include values that the caller does not pass.
    // QuickMatchPlaylistAndWait adds false and its second form true; hosting with a given true
    // sends true and false, and its second form false and true; joining puts -1 before the
    // caller's flag.
    const Case cases[] = {
        {"QuickMatchPlaylist",
         [](Flow& flow, std::vector<std::string>* o) {
             flow.QuickMatchPlaylistAndWait(String(u"p"), &RecordReadySession, &RecordWaitError, o);
         },
         R"(["p",false])"},
        {"QuickMatchPlaylist",
         [](Flow& flow, std::vector<std::string>* o) {
             flow.QuickMatchPlaylistAndWait2(String(u"p"), &RecordReadySession, &RecordWaitError, o);
         },
         R"(["p",true])"},
        {"HostGameSessionPlaylist",
         [](Flow& flow, std::vector<std::string>* o) {
             flow.HostGameSessionPlaylistAndWait(String(u"p"), true, &RecordReadySession, &RecordWaitError, o);
         },
         R"(["p",true,false])"},
        {"HostGameSessionPlaylist",
         [](Flow& flow, std::vector<std::string>* o) {
             flow.HostGameSessionPlaylistAndWait2(String(u"p"), &RecordReadySession, &RecordWaitError, o);
         },
         R"(["p",false,true])"},
        {"JoinGameSession",
         [](Flow& flow, std::vector<std::string>* o) {
             flow.JoinGameSessionAndWait(String(u"a"), String(u"b"), true, &RecordReadySession, &RecordWaitError, o);
         },
         R"(["a","b",-1,true])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        Standin().Post("webservice/answers", std::string(R"({"webObject":"GameSessions","method":")") + c.method +
                                                 R"(","answers":[{"result":)" + SessionJson(sessionOne, true) +
                                                 "}]}");
        std::vector<std::string> outcomes;
        c.start(*connection_->GetGameSessionFlow(), &outcomes);
        // The scripted reply is a started session, so the wait ends without any event.
        TickUntil([&] { return Waits() == 0; });
        EXPECT_EQ(outcomes, std::vector<std::string>{"ready " + std::string(sessionOne)});
        const auto calls = WebCallsOf("GameSessions", c.method);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find(std::string("\"params\":") + c.params), std::string::npos) << calls[0];
        Standin().Post("requests/clear", "{}");
    }
}

TEST_F(GameSessionFlowTest, AMatchmakingFailureEndsEveryRequestStillWaitingForItsMatch)
{
    // A null result leaves both requests waiting for a notice, so nothing but the failure can end
    // them here.
    Standin().Post("webservice/answers",
                   R"({"webObject":"GameSessions","method":"PrivateQuickMatch","always":{"result":null}})");
    std::vector<std::string> outcomes;
    GameSessionFlow& flow = *connection_->GetGameSessionFlow();
    flow.PrivateQuickMatchAndWait(String(u"a"), Array<Expression>(), nullptr, nullptr, nullptr, &RecordReadySession,
                                  &RecordWaitError, &outcomes);
    flow.PrivateQuickMatchAndWait(String(u"b"), Array<Expression>(), nullptr, nullptr, nullptr, &RecordReadySession,
                                  &RecordWaitError, &outcomes);
    Deliver("JoinAvailableGameSession", std::string(R"({"GameSessionId":")") + sessionTwo + R"(","SessionReady":false})");
    // Counted before any tick: a request has its wait from the moment it is made, not from its
    // reply.
    ASSERT_EQ(Waits(), 3u);
    // The failure names the type "a", yet the request for "b" ends too: the name goes into the
    // message and does not choose among the waits.
    Deliver("MatchMakingFailure", R"({"GameSessionTypeName":"a","Reason":"r"})");
    // Both errors are reported within the delivery, while the replies to the two requests are
    // still to come.
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(Waits(), 1u) << "the session's own wait goes on";
    // The replies arrive after their waits have ended and must neither bring a wait back nor
    // disturb the session's own.
    TickUntil([&] { return WebCallsOf("GameSessions", "PrivateQuickMatch").size() == 2; });
    for (int tick = 0; tick < 10; ++tick) {
        connection_->Tick(0.033f);
    }
    EXPECT_EQ(Waits(), 1u) << "the replies of ended requests find no wait";
}

// What an announcement costs does not grow with the waits held: beside a flow that holds a few
// requests' waits, one that holds sixteen times as many takes as long for the same announcements,
// of new sessions and of sessions again.
TEST_F(GameSessionFlowTest, AnAnnouncementCostsTheSameHoweverManyWaitsAreHeld)
{
    Standin().Post("webservice/answers",
                   R"({"webObject":"GameSessions","method":"QuickMatch","always":{"result":null}})");
    // Holds the flows by pointer, so that the address given to the measurement stays valid when
    // the vector grows.
    std::vector<std::unique_ptr<GameSessionFlow>> flows;
    // A flow whose requests wait for the notice that names their sessions, asked a few at a time.
    const auto holding = [&](std::size_t waits) {
        GameSessionFlow& flow = *flows.emplace_back(std::make_unique<GameSessionFlow>(*connection_));
        while (flow.WaitCount() < waits) {
            // Four requests at a time, and then a wait until none is in flight, so that filling a
            // flow with 1024 waits does not open as many clients at once.
            for (int i = 0; i < 4 && flow.WaitCount() < waits; ++i) {
                // The callbacks get null as their data, so these waits must not be ended during
                // the test: RecordReadySession and RecordWaitError would write through it. The
                // null result and the absence of events keep them waiting.
                flow.QuickMatchAndWait(String(u"Deathmatch"), Array<Expression>(), nullptr, nullptr, nullptr,
                                       &RecordReadySession, &RecordWaitError, nullptr);
            }
            TickUntil([this] { return factory_->InFlight() == 0; });
        }
        return &flow;
    };
    std::vector<String> sessions;
    // Built beforehand, so that making the identifiers is not part of the measured time. There are
    // eight times as many as the bound of 32 allows to wait.
    for (int number = 1; number <= 256; ++number) {
        sessions.emplace_back(SessionId(number).c_str());
    }
    const auto announce = [&](GameSessionFlow* flow) {
        for (int round = 0; round < 4; ++round) {
            for (const String& session : sessions) {
                // Announced as not ready, so no fetch starts and the keeping of the waits is all
                // that is measured.
                flow->StartGameSessionWait(session, false, GameSessionFlow::Kind::Party);
            }
        }
    };
    const double growth = CostGrowth(holding, announce, 64);
    for (const auto& flow : flows) {
        // The first flow holds 64 requests' waits and each later one 1024. The 32 on top are the
        // announced sessions at their bound, which shows that announcements push out one another
        // and never a request's wait.
        EXPECT_EQ(flow->WaitCount(), flow.get() == flows.front().get() ? 64u + 32u : 1024u + 32u);
    }
    // Sixteen times the waits held: announcements that walked them took nearly three times as long,
    // ones that look at the announced sessions alone take as long.
    EXPECT_LT(growth, 2.0);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
