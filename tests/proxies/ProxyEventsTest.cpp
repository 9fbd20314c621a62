#include "base/TextConversion.h"
#include "json/JsonObject.h"
#include "platform/DebugOutputCapture.h"
#include "proxies/GameSessionUsers.h"
#include "proxies/GameSessions.h"
#include "tests/proxies/FakeTransport.h"
#include "tests/proxies/ProxyCases.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// Every event and notice, through its generated members: a listener that removes itself while
// the list fires makes no other listener miss the walk, and one that throws is logged at the
// dispatch while the others still run.
TEST(ProxyEvents, EveryEventReachesItsListenersThroughItsMembers)
{
    const ListenerCalls expected = {"first", "removes itself", "stays", "second", "stays", "after removal"};
    const std::string failure = "ListenerList::Fire: a listener failed: listener fault";
    const std::vector<ProxyEventCase> cases = ProxyEventCases();
    ASSERT_FALSE(cases.empty());
    for (const ProxyEventCase& c : cases) {
        SCOPED_TRACE(std::string(c.proxyClass) + "." + c.name);
        FakeTransport transport;
        const Os::DebugOutputCapture log;
        EXPECT_EQ(c.run(transport), expected);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{failure, failure}));
        EXPECT_TRUE(transport.Calls().empty());
    }
}

struct Heard {
    std::vector<std::string> calls;
};

void HearSessionReady(GameSessionReady* event, void* userData)
{
    static_cast<Heard*>(userData)->calls.push_back(Narrow(event->GameSessionId) +
                                                   (event->JoinInProgressAllowed ? " joinable" : ""));
}

void HearUserLeft(GameSessionUserLeft* event, void* userData)
{
    static_cast<Heard*>(userData)->calls.push_back("left '" + Narrow(event->GameSessionId) + "'");
}

void HearRejoined(GameSessions::RejoinedGameSessionReadyParams* params, void* userData)
{
    static_cast<Heard*>(userData)->calls.push_back(Narrow(params->GetTypeName()) + " port " +
                                                   std::to_string(params->TargetGameSession.Port));
}

TEST(ProxyEvents, EventsReachTheirListenersAsTheirRecords)
{
    FakeTransport transport_;
    GameSessions sessions(transport_);
    GameSessionUsers users(transport_);
    Heard first;
    Heard second;
    sessions.AddGameSessionReadyListener(&HearSessionReady, &first);
    sessions.AddGameSessionReadyListener(&HearSessionReady, &second);
    const JsonObject parameters(String(u"{\"gamesessionid\":\"7-ab\",\"JoinInProgressAllowed\":true}"));
    sessions.FireGameSessionReady(&parameters);
    sessions.FireGameSessionReady(nullptr);
    sessions.FireGameSessionReadyNotification(&parameters);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"7-ab joinable", ""}));
    EXPECT_EQ(second.calls, first.calls);

    sessions.RemoveGameSessionReadyListener(&HearSessionReady);
    sessions.FireGameSessionReady(&parameters);
    EXPECT_EQ(first.calls.size(), 2u) << "one removal took both registrations";

    users.AddGameSessionUserLeftListener(&HearUserLeft, &first);
    users.FireGameSessionUserLeft(nullptr);
    users.FireGameSessionUserJoined(nullptr);
    EXPECT_EQ(first.calls.back(), "left ''");

    Heard notices;
    sessions.AddRejoinedGameSessionReadyListener(&HearRejoined, &notices);
    GameSession session;
    session.Port = 9;
    GameSessions::RejoinedGameSessionReadyParams params(session);
    sessions.FireRejoinedGameSessionReady(&params);
    sessions.FireRejoinedGameSessionReady();
    sessions.FireInvitedGameSessionReady();
    EXPECT_EQ(notices.calls, (std::vector<std::string>{"RejoinedGameSessionReadyParams port 9",
                                                       "RejoinedGameSessionReadyParams port 0"}));
    EXPECT_TRUE(transport_.Calls().empty());
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
