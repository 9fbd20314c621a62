/*
 * Drives the poll callbacks of NexluminaConn by hand and checks what then reaches listeners, the
 * page and the web service. A context from MakePollContext ties a poll to the listener held when
 * it was made, so a result that comes back after the held id has changed is dropped. Polled events
 * are handed over first and their ids deleted through the service in later ticks, while a failed
 * poll is judged by its exception name and code. The last two tests lose the connection itself,
 * once with a signed-in user and once with a served game session.
 */
#include "json/JsonObject.h"
#include "proxies/GameSessions.h"
#include "records/Event.h"
#include "records/GameSessionStatusEvents.h"
#include "tests/connection/ConnectionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

const Uuid listener(String(u"6-00000000000000000000000000000066"));

// The cast is unchecked, so the pointer given at registration must be a vector of strings that
// outlives the deliveries.
void RecordPolledReady(GameSessionReady* notice, void* seen)
{
    static_cast<std::vector<std::string>*>(seen)->push_back(Narrow(notice->GameSessionId));
}

void CountDeleted(ServedGameSessionDeletedParams*, void* count)
{
    ++*static_cast<int*>(count);
}

// A signed-in connection that holds a listener, as after a registration.
class PolledDeliveryTest : public ConnectionTest {
protected:
    // Also called from inside a test body, after connection_.reset(), to start again from the same
    // state with a new connection.
    void SetUp() override
    {
        Connect();
        SignIn(TokenA);
        // Writing the id through the reference makes the connection hold a listener without a
        // registration call.
        connection_->GetListenerIdRef() = listener;
    }
    bool HasPageCall(const std::string& call)
    {
        // Whole texts are compared, so a call matches only if its name and its arguments agree to
        // the character.
        const auto calls = PageCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST_F(PolledDeliveryTest, PolledEventsOfTheHeldListenerAreDeliveredAndTheirIdsDeleted)
{
    // The answer has to be in place before the ticks below send the deletion.
    Standin().Post("webservice/answers",
                   R"({"webObject":"Notifications","method":"DeleteProcessedEvents","always":{"result":null}})");
    std::vector<std::string> ready;
    connection_->GetGameSessionsProxy()->AddGameSessionReadyListener(&RecordPolledReady, &ready);
    const JsonObject readyRecord(String(u"{\"GameSessionId\":\"9-99\"}"));
    const JsonObject empty;
    Array<Event*> events;
    events.Add(new Event(String(u"e1"), &readyRecord, String(u"GameSessionReady")));
    // An event name without a listener type of its own is not dropped: it goes to the page by
    // name, and its id is deleted like the other.
    events.Add(new Event(String(u"e2"), &empty, String(u"NoSuchEvent")));

    // A poll made for a listener that is no longer held delivers nothing.
    void* stale = connection_->MakePollContext();
    connection_->GetListenerIdRef() = Uuid(String(u"6-00000000000000000000000000000067"));
    NexluminaConn::OnPolledEvents(&events, stale);
    EXPECT_TRUE(ready.empty());
    // The same events are used again with a fresh context, which shows that the stale call did not
    // use them up.
    connection_->GetListenerIdRef() = listener;

    NexluminaConn::OnPolledEvents(&events, connection_->MakePollContext());
    // The test allocated the events and frees them after the callback has returned; the checks
    // below need only recorded text and ids.
    for (Event* event : events) {
        delete event;
    }
    EXPECT_EQ(ready, std::vector<std::string>{"9-99"});
    EXPECT_TRUE(HasPageCall(R"(OnNexluminaEvent [{"ParametersTypeName":"NoSuchEvent","Parameters":{}}])"));
    EXPECT_EQ(connection_->GetProcessedEventIds().Count(), 2u);
    TickUntil([&] { return connection_->GetProcessedEventIds().IsEmpty(); });
    // Both ids travel in one call, in the order of delivery.
    const auto deletes = WebCallsOf("Notifications", "DeleteProcessedEvents");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].find(R"(,["e1","e2"]])"), std::string::npos) << deletes[0];
}

TEST_F(PolledDeliveryTest, AFailedPollActsOnTheServicesExceptionName)
{
    // A null pageCall means that the page is not checked, not that it must stay silent.
    struct Case {
        const char* name;
        int32_t code;
        bool listenerKept;
        bool signedIn;
        const char* pageCall;
        int deletedNotices;
        bool deferred;
    };
    // The first two rows expect the same outcome for a name with its namespace and for a bare
    // lower-case one. The two UserUnauthorizedException rows differ only in the code: with 116 the
    // page is told ConnectionLost instead of the exception name.
    const Case cases[] = {
        {"Nexlumina.WebApi.EventListenerNotRegisteredException", 0, false, true, nullptr, 0, false},
        {"eventlistenernotregisteredexception", 116, false, true, nullptr, 0, false},
        {"UserUnauthorizedException", 0, false, false, R"(OnNexluminaEventFailure ["UserUnauthorizedException"])", 0,
         false},
        {"Nexlumina.WebApi.GameSessionNotFoundException", 0, false, true, nullptr, 1, false},
        {"SomethingElse", 0, true, true, nullptr, 0, true},
        {"UserUnauthorizedException", 116, false, false, R"(OnNexluminaEventFailure ["ConnectionLost"])", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
        // The old connection goes before SetUp builds the next, so no case inherits a lost
        // listener, a sign-off or a deferred error.
        connection_.reset();
        SetUp();
        int deleted = 0;
        connection_->AddServedGameSessionDeletedListener(&CountDeleted, &deleted);
        MethodCallException error(c.code, String(u"failed"), Wide(c.name));
        NexluminaConn::OnPolledEventsFailure(&error, connection_->MakePollContext());
        EXPECT_EQ(connection_->GetListenerIdRef() == listener, c.listenerKept);
        EXPECT_EQ(connection_->IsLoggedIn(), c.signedIn);
        if (c.pageCall != nullptr) {
            EXPECT_TRUE(HasPageCall(c.pageCall));
        }
        EXPECT_EQ(deleted, c.deletedNotices);
        if (c.deferred) {
            // A failure that is not recognised does not leave the callback; it is kept and thrown
            // by the next tick, once, so the tick after it is quiet again.
            EXPECT_THROW(connection_->TickEvents(0.033f), MethodCallException);
        }
        EXPECT_NO_THROW(connection_->TickEvents(0.033f));
    }

    // A failure of a poll for another listener changes nothing.
    connection_.reset();
    SetUp();
    // The context must be made before the held id changes, or it would belong to the new listener
    // and the failure would count.
    void* stale = connection_->MakePollContext();
    MethodCallException error(0, String(u"failed"), String(u"UserUnauthorizedException"));
    connection_->GetListenerIdRef() = Uuid(String(u"6-00000000000000000000000000000067"));
    NexluminaConn::OnPolledEventsFailure(&error, stale);
    EXPECT_TRUE(connection_->IsLoggedIn());
}

TEST_F(PolledDeliveryTest, ALostConnectionSignsTheUserOffThroughTheService)
{
    connection_->OnConnectionLost();
    EXPECT_FALSE(connection_->IsLoggedIn());
    EXPECT_TRUE(HasPageCall(R"(OnNexluminaEventFailure ["ConnectionLost"])"));
    // The user is signed off locally at once, but the service hears of it only while ticking, and
    // the call still carries the token.
    TickUntil([&] { return WebCallsOf("UserIdentities", "LogOff").size() == 1; });
    EXPECT_NE(WebCallsOf("UserIdentities", "LogOff")[0].find(R"("authToken":"1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")"),
              std::string::npos);
}

TEST_F(ConnectionTest, ALostConnectionOfAServedGameSessionDeletesTheSession)
{
    const Uuid session(String(u"7-0000000000000000000000000000777a"));
    // This test uses the base fixture and builds its own connection with a session id; the
    // reference holds only while connection_ is not replaced.
    NexluminaConn& connection = *(connection_ = std::make_unique<NexluminaConn>(
                                      std::make_unique<WatchedClientFactory>(factoriesDestroyed_), String(),
                                      String(), Uuid(String(ClientKey)), Uuid(String(GameId)), 3, session,
                                      settings_));
    int deleted = 0;
    connection.AddServedGameSessionDeletedListener(&CountDeleted, &deleted);
    connection.OnConnectionLost();
    // Whether the service deletes it or not, the session is over for this connection.
    TickUntil([&] { return deleted == 1; });
    EXPECT_EQ(connection.GetGameSessionIdRef(), Uuid());
    EXPECT_EQ(WebCallsOf("GameSessions", "DeleteById").size(), 1u);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
