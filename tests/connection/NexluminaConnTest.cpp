#include "base/Cryptography.h"
#include "base/DebugLog.h"
#include "connection/GameSessionFlow.h"
#include "connection/Overlay.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "proxies/GameSessionUsers.h"
#include "proxies/GameSessions.h"
#include "proxies/NotificationsProxy.h"
#include "records/Event.h"
#include "records/EventsListenerRecords.h"
#include "records/GameSessionStatusEvents.h"
#include "tests/connection/ConnectionFixture.h"
#include "webui/WebBrowsersManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

std::vector<std::string> Pairs(const RequestHeaderList& list)
{
    std::vector<std::string> pairs;
    for (const RequestHeader& pair : list) {
        pairs.push_back(Narrow(pair.name) + "=" + Narrow(pair.value));
    }
    return pairs;
}

std::vector<std::string> Names(const Array<String>& names)
{
    std::vector<std::string> texts;
    for (const String& name : names) {
        texts.push_back(Narrow(name));
    }
    return texts;
}

const std::vector<std::string> connectionServices = {
    "Chatting",     "Messages",         "FriendConnections",    "UserSessions", "UserTransactions",
    "Parties",      "GameSessions",     "GameSessionUsers",     "UserGameAchievements", "RedeemCodes",
    "ImmediateMessages", "GameItems",   "SuspensionReports"};

TEST_F(ConnectionTest, StartsWithTheRequestParametersTheServiceNamesAndTheOverlay)
{
    NexluminaConn& connection = Connect();
    EXPECT_EQ(Pairs(connection.GetRequestParams()),
              (std::vector<std::string>{"gameId=2-00000000000000000000000000000abc", "bootStrapperVersion=5",
                                        "gameMajorVersion=-1"}));
    EXPECT_EQ(Names(connection.GetEventServiceNames()), connectionServices);
    EXPECT_TRUE(connection.HasOverlay());
    EXPECT_NE(connection.GetWebBrowsersManager(), nullptr);
    EXPECT_NE(connection.GetInAppPurchase(), nullptr);
    EXPECT_NE(connection.GetRemoteFileSystem(), nullptr);
    EXPECT_TRUE(connection.IsBootStrapper());
    EXPECT_EQ(Narrow(connection.BuildPlatformParams()), "Windows");
    EXPECT_TRUE(connection.GetOverlay()->IsOpen());
    EXPECT_EQ(Narrow(connection.GetOverlay()->BuildOverlayUrl()),
              "http://127.0.0.1:18470/Overlay/Overlay/?gameId=2-00000000000000000000000000000abc"
              "&clientKey=3-0123456789abcdef0123456789abcdef&platform=Windows&IsGameOverlay=false");
}

TEST_F(ConnectionTest, StartUpWaitsForTheServerTimeAndPassesItsFailureOn)
{
    EXPECT_EQ(Connect().GetServerTime().GetSeconds(), 1700000000);
    EXPECT_EQ(WebCallsOf("MiscServices", "GetCurrentTimeUtc").size(), 1u);

    Standin().Post("webservice/answers", R"({"webObject":"MiscServices","method":"GetCurrentTimeUtc",)"
                                         R"("always":{"error":{"Name":"ServiceDown","Message":"down"}}})");
    connection_.reset();
    EXPECT_THROW(Connect(), MethodCallException);
}

TEST_F(ConnectionTest, ANullFactoryIsRefusedWithItsMessage)
{
    try {
        NexluminaConn connection(nullptr, String(), String(), Uuid(), Uuid(), -1, 5, settings_);
        FAIL() << "no exception";
    } catch (const InvalidArgumentException& error) {
        EXPECT_EQ(Narrow(error.GetMessage()), "The WebClientFactory given is NULL!");
    }
    EXPECT_EQ(WebBrowsersManager::GetInstance(), nullptr);
}

TEST_F(ConnectionTest, TheFurtherConstructorsAddTheirServiceNamesAndGameSession)
{
    Array<String> own;
    own.Add(String(u"Chatting"));
    own.Add(String(u"Mine"));
    const Uuid session(String(u"7-0000000000000000000000000000777a"));
    std::vector<std::string> withOwn = {"Chatting", "Mine"};
    withOwn.insert(withOwn.end(), connectionServices.begin() + 1, connectionServices.end());

    NexluminaConn named(std::make_unique<WatchedClientFactory>(factoriesDestroyed_), String(), String(),
                        Uuid(String(ClientKey)), Uuid(String(GameId)), 3, own, 5, settings_);
    EXPECT_EQ(Names(named.GetEventServiceNames()), withOwn);
    EXPECT_TRUE(named.HasOverlay());

    struct Case {
        const char* what;
        std::unique_ptr<NexluminaConn> connection;
        std::vector<std::string> services;
    };
    Case cases[] = {
        {"a game session",
         std::make_unique<NexluminaConn>(std::make_unique<WatchedClientFactory>(factoriesDestroyed_), String(),
                                         String(), Uuid(String(ClientKey)), Uuid(String(GameId)), 3, session,
                                         settings_),
         connectionServices},
        {"a game session and names",
         std::make_unique<NexluminaConn>(std::make_unique<WatchedClientFactory>(factoriesDestroyed_), String(),
                                         String(), Uuid(String(ClientKey)), Uuid(String(GameId)), 3, session, own,
                                         settings_),
         withOwn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Names(c.connection->GetEventServiceNames()), c.services);
        EXPECT_FALSE(c.connection->HasOverlay());
        EXPECT_EQ(c.connection->GetInAppPurchase(), nullptr);
        EXPECT_FALSE(c.connection->IsBootStrapper());
        EXPECT_EQ(Narrow(c.connection->BuildPlatformParams()), "PCServer");
        EXPECT_EQ(Pairs(c.connection->GetRequestParams()),
                  (std::vector<std::string>{"gameId=2-00000000000000000000000000000abc", "bootStrapperVersion=-1",
                                            "gameMajorVersion=3", "gameSessionId=7-0000000000000000000000000000777a"}));
    }
}

TEST_F(ConnectionTest, RemovingARequestParameterTakesOnlyTheFirstOfItsName)
{
    RequestHeaderList list;
    list.Add(String(u"a"), String(u"1"));
    list.Add(String(u"B"), String(u"2"));
    list.Add(String(u"b"), String(u"3"));
    list.Remove(String(u"missing"));
    EXPECT_EQ(Pairs(list), (std::vector<std::string>{"a=1", "B=2", "b=3"}));
    list.Remove(String(u"b"));
    EXPECT_EQ(Pairs(list), (std::vector<std::string>{"a=1", "b=3"}));
}

void CountLoginChange(LoginChangeParams* params, void* seen)
{
    static_cast<std::vector<std::string>*>(seen)->push_back(Narrow(params->ToJsonString()));
}

TEST_F(ConnectionTest, SignInReportsUpdateTheTokenTheUserAndTheAuthTokenParameter)
{
    NexluminaConn& connection = Connect();
    std::vector<std::string> seen;
    connection.AddLoginChangeListener(&CountLoginChange, &seen);

    SignIn(TokenA);
    EXPECT_TRUE(connection.IsLoggedIn());
    EXPECT_EQ(connection.GetUserIdRef(), Uuid(String(UserA)));
    EXPECT_EQ(connection.GetUserSessionIdRef(), Uuid(String(SessionA)));
    EXPECT_EQ(Pairs(connection.GetRequestParams()).back(), "authToken=1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

    // The same token again changes nothing, but the listeners hear it.
    SignIn(TokenA, u"1-000000000000000000000000000000ff");
    EXPECT_EQ(connection.GetUserIdRef(), Uuid(String(UserA)));
    EXPECT_EQ(Pairs(connection.GetRequestParams()).size(), 4u);

    SignIn(TokenB);
    EXPECT_EQ(connection.GetAuthToken(), Uuid(String(TokenB)));
    EXPECT_EQ(Pairs(connection.GetRequestParams()).back(), "authToken=1-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    EXPECT_EQ(Pairs(connection.GetRequestParams()).size(), 4u);

    SignOut();
    EXPECT_FALSE(connection.IsLoggedIn());
    EXPECT_EQ(connection.GetUserIdRef(), Uuid());
    EXPECT_EQ(Pairs(connection.GetRequestParams()).size(), 3u);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), R"({"LoggedIn":false,"UserId":"","UserSessionId":"","AuthToken":"","Email":"",)"
                           R"("GamerName":"","IsGameAdmin":false})");
}

TEST_F(ConnectionTest, ASignInReportWithMalformedIdsIsLoggedAndIgnored)
{
    NexluminaConn& connection = Connect();
    SignIn(TokenA);
    std::vector<std::string> seen;
    connection.AddLoginChangeListener(&CountLoginChange, &seen);
    for (const char16_t* bad : {u"not-an-id", u"x"}) {
        EXPECT_NO_THROW(SignIn(bad));
        EXPECT_NO_THROW(SignIn(TokenB, bad));
        EXPECT_NO_THROW(SignIn(TokenB, UserA, bad));
    }
    // Whoever reports it (a page, the Steam sign-in's reply), a token must stay one argument.
    EXPECT_NO_THROW(SignIn(u"1-aa -PROCESSPATH=Other"));
    EXPECT_EQ(connection.GetAuthToken(), Uuid(String(TokenA)));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(Logged("NexluminaConn: the auth token of a sign-in report is not an identifier; the report is ignored"));
    EXPECT_TRUE(Logged("NexluminaConn: the auth token of a sign-in report is not a token; the report is ignored"));
}

TEST_F(ConnectionTest, TheNoticesParamsHaveTheirTextsAndNoObject)
{
    EXPECT_EQ(Narrow(EventListenerRegisteredParams().ToJsonString()), "{}");
    EXPECT_EQ(Narrow(ServedGameSessionDeletedParams().ToJsonString()), "{}");
    EXPECT_EQ(EventListenerRegisteredParams().ToJsonObject(), nullptr);
    EXPECT_EQ(LoginChangeParams().ToJsonObject(), nullptr);
    const LoginChangeParams quoted(true, String(u"u"), String(u"s"), String(u"t"), String(u"a\"b\\c"),
                                   String(u"G"), true);
    EXPECT_EQ(Narrow(quoted.ToJsonString()), R"({"LoggedIn":true,"UserId":"u","UserSessionId":"s","AuthToken":"t",)"
                                             R"("Email":"a\"b\\c","GamerName":"G","IsGameAdmin":true})");
}

TEST_F(ConnectionTest, ALoginListenerAddedTwiceIsCalledTwiceAndRemovedWithOneRemove)
{
    NexluminaConn& connection = Connect();
    std::vector<std::string> seen;
    connection.AddLoginChangeListener(&CountLoginChange, &seen);
    connection.AddLoginChangeListener(&CountLoginChange, &seen);
    SignIn(TokenA);
    EXPECT_EQ(seen.size(), 2u);
    connection.RemoveLoginChangeListener(&CountLoginChange);
    SignOut();
    EXPECT_EQ(seen.size(), 2u);
}

// The registration reply of the stand-in's events server, as the web service gives it.
RegisterListenerResult ScriptedReply(const Standin::StandinEventsServer& events, const std::string& options = "{}")
{
    const JsonObject result(Wide(events.ScriptRegistration(options).resultJson));
    return RegisterListenerResult(&result);
}

std::size_t LinesWith(const Os::DebugOutputCapture& log, const std::string& line)
{
    const auto lines = log.Lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Only failures in a row bound the attempts: six end them, with one line, until the next sign-in; a
// success starts the count again.
TEST_F(ConnectionTest, RegistrationIsAttemptedWhileSignedInFifteenSecondsApartUntilSixFailInARow)
{
    const Standin::StandinEventsServer events(Standin());
    NexluminaConn& connection = Connect();
    for (int second = 0; second < 100; ++second) {
        connection.TickEvents(1.0f);
    }
    EXPECT_EQ(connection.GetRegistrationAttempts(), 0);

    SignIn(TokenA);
    connection.TickEvents(0.033f);
    EXPECT_EQ(connection.GetRegistrationAttempts(), 1) << "at once after the sign-in";
    for (int attempt = 2; attempt <= 6; ++attempt) {
        NexluminaConn::OnRegisterListenerFailure(nullptr, &connection);
        connection.TickEvents(NexluminaConn::RegistrationRetrySeconds - 0.5f);
        EXPECT_EQ(connection.GetRegistrationAttempts(), attempt - 1) << "sooner than 15 s";
        connection.TickEvents(0.5f);
        EXPECT_EQ(connection.GetRegistrationAttempts(), attempt);
    }
    const std::string gaveUp = "NexluminaConn: the events listener could not be registered (6 attempts in a row "
                               "failed); no events reach this client until the next sign-in";
    EXPECT_EQ(LinesWith(log_, gaveUp), 0u);
    NexluminaConn::OnRegisterListenerFailure(nullptr, &connection);
    for (int second = 0; second < 100; ++second) {
        connection.TickEvents(1.0f);
    }
    EXPECT_EQ(connection.GetRegistrationAttempts(), 6) << "the seventh is never made";
    EXPECT_EQ(LinesWith(log_, gaveUp), 1u);

    // The next user is tried again: five failures, a success whose link is lost, then six more.
    SignIn(TokenB);
    connection.TickEvents(0.033f);
    EXPECT_EQ(connection.GetRegistrationAttempts(), 7);
    for (int failure = 1; failure <= 5; ++failure) {
        NexluminaConn::OnRegisterListenerFailure(nullptr, &connection);
        connection.TickEvents(NexluminaConn::RegistrationRetrySeconds);
    }
    EXPECT_EQ(connection.GetRegistrationAttempts(), 12);
    NexluminaConn::OnRegisterListenerSuccess(ScriptedReply(events), &connection);
    connection.GetEventsServer().Disconnect(false);
    for (int failure = 1; failure <= 6; ++failure) {
        connection.TickEvents(NexluminaConn::RegistrationRetrySeconds);
        NexluminaConn::OnRegisterListenerFailure(nullptr, &connection);
    }
    for (int second = 0; second < 100; ++second) {
        connection.TickEvents(1.0f);
    }
    EXPECT_EQ(connection.GetRegistrationAttempts(), 18);
    EXPECT_EQ(LinesWith(log_, gaveUp), 2u);
}

// However many users signed in before, each sign-in registers the listener for its user, and so
// does a link that the events server drops; the stand-in confirms every register.
TEST_F(ConnectionTest, TheListenerIsRegisteredAfterEverySignInAndEveryLossOfTheLink)
{
    const Standin::StandinEventsServer events(Standin());
    NexluminaConn& connection = Connect();
    std::vector<std::string> listeners;
    for (int user = 1; user <= 9; ++user) {
        SCOPED_TRACE(user);
        listeners.push_back(events.ScriptRegistration().listenerId);
        SignIn(Wide("1-" + std::string(31, 'c') + std::to_string(user)).CStr());
        connection.TickEvents(NexluminaConn::RegistrationRetrySeconds);
        TickUntil([&] { return connection.GetEventsServer().IsRegistered(); });
    }
    listeners.push_back(events.ScriptRegistration().listenerId);
    events.Close();
    TickUntil([&] { return connection.GetListenerIdRef() == Uuid(); });
    connection.TickEvents(NexluminaConn::RegistrationRetrySeconds);
    TickUntil([&] { return connection.GetEventsServer().IsRegistered(); });

    EXPECT_EQ(WebCallsOf("Notifications", "RegisterListener").size(), 10u);
    const std::vector<Standin::EventsConnection> links = events.Connections();
    ASSERT_EQ(links.size(), listeners.size());
    for (std::size_t link = 0; link < links.size(); ++link) {
        EXPECT_EQ(links[link].listenerId, listeners[link]) << link;
        EXPECT_TRUE(links[link].registered) << link;
    }
}

TEST_F(ConnectionTest, TheRegistrationAsksTheServiceForTheListenerAndTheReplyOpensTheLink)
{
    const Standin::StandinEventsServer events(Standin());
    const Standin::EventsRegistration registration = events.ScriptRegistration();
    NexluminaConn& connection = Connect();
    SignIn(TokenA);
    TickUntil([&] { return connection.GetEventsServer().IsRegistered(); });
    EXPECT_EQ(Narrow(connection.GetListenerIdRef().ToString()), registration.listenerId);
    const auto calls = WebCallsOf("Notifications", "RegisterListener");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(R"("params":[["Chatting","Messages","FriendConnections","UserSessions",)"
                            R"("UserTransactions","Parties","GameSessions","GameSessionUsers","UserGameAchievements",)"
                            R"("RedeemCodes","ImmediateMessages","GameItems","SuspensionReports"],"Windows",-1,true,true,)"
                            R"({ "Shard" : 2 , "Id" : "00000000000000000000000000000abc" },)"
                            R"({ "Shard" : 0 , "Id" : "00000000000000000000000000000000" }],)"),
              std::string::npos)
        << calls[0];
    EXPECT_NE(calls[0].find(R"("authToken":"1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")"), std::string::npos) << calls[0];
}

// Whoever holds the listener id can register for the user's events: no log line shows it, neither
// the registration's own nor the report of a failure whose text quotes a call that carried it.
TEST_F(ConnectionTest, NoLogLineHoldsTheListenerId)
{
    const Standin::StandinEventsServer events(Standin());
    const std::string id = events.ScriptRegistration().listenerId;
    const std::string digits = id.substr(id.find('-') + 1);
    // A service that quotes the call's parameters back, in the id's text form and as its object.
    const std::string quoted = "no listener " + id + R"( in [{ \"Shard\" : 2 , \"Id\" : \")" + digits + R"(\" }])";
    Standin().Post("webservice/answers", R"({"webObject":"Notifications","method":"DeleteProcessedEvents",)"
                                         R"("always":{"error":{"Name":"ListenerException","Message":")" +
                                             quoted + "\"}}}");
    NexluminaConn& connection = Connect();
    SignIn(TokenA);
    TickUntil([&] { return connection.GetEventsServer().IsRegistered(); });
    connection.GetNotificationsProxy()->DeleteProcessedEventsAsync(&connection.GetListenerIdRef(), Array<String>(),
                                                                   nullptr, nullptr, nullptr);
    const std::string failed = "A web method failed and its caller has no error callback: ";
    TickUntil([&] { return log_.Text().find(failed) != std::string::npos; });

    EXPECT_TRUE(Logged("OnRegisterListenerSuccess: ********")) << log_.Text();
    EXPECT_NE(log_.Text().find(R"(The server said: no listener ******** in [{ "Shard" : 2 , "Id" : "********" }])"),
              std::string::npos)
        << log_.Text();
    const std::string lowerDigits = Narrow(Wide(digits).ToLower());
    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(Narrow(Wide(line).ToLower()).find(lowerDigits), std::string::npos) << line;
    }
}

TEST_F(ConnectionTest, AReplyRegistersTheListenerAndOnlyANinetySixDigitKeyIsUsed)
{
    const Standin::StandinEventsServer events(Standin());
    struct Case {
        std::string key;
        bool used;
    };
    const std::string good(96, 'a');
    const std::vector<Case> cases = {{good, true}, {"abc", false}, {std::string(95, 'a') + "g", false},
                                     {good + "0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        NexluminaConn& connection = Connect();
        SignIn(TokenA);
        connection.TickEvents(0.033f);
        RegisterListenerResult reply = ScriptedReply(events);
        reply.AESKey = Wide(c.key);
        NexluminaConn::OnRegisterListenerSuccess(reply, &connection);
        EXPECT_EQ(connection.GetListenerIdRef(), reply.ListenerId);
        EXPECT_EQ(connection.GetCryptography().EncryptString(String(u"x"), 2).IsEmpty(), !c.used);
        TickUntil([&] { return connection.GetEventsServer().IsRegistered(); });
        connection_.reset();
    }
}

// Whoever writes a line (a page, the browser, the launcher) may quote the token or the listener id:
// from when the connection learns each, it is hidden in every line until it is replaced.
TEST_F(ConnectionTest, TheTokenAndTheListenerIdAreHiddenInEveryLineUntilReplaced)
{
    const Standin::StandinEventsServer events(Standin());
    NexluminaConn& connection = Connect();
    const std::string a = Narrow(String(TokenA)).substr(2);
    const std::string b = Narrow(String(TokenB)).substr(2);
    const auto line = [&](const std::string& text) {
        DebugLog("%s", text.c_str());
        return log_.Lines().back();
    };
    EXPECT_EQ(line("given " + a), "given " + a);
    connection.LoginWithAuthToken(Uuid(String(TokenA)));
    EXPECT_EQ(line("given 1-" + a), "given ********");
    SignIn(TokenA);
    connection.TickEvents(0.033f);
    const RegisterListenerResult reply = ScriptedReply(events);
    const std::string id = Narrow(reply.ListenerId.ToString());
    const std::string digits = Narrow(reply.ListenerId.GetId());
    EXPECT_EQ(line(id), id);
    NexluminaConn::OnRegisterListenerSuccess(reply, &connection);
    EXPECT_EQ(line("signed in %31-" + a + ", listener " + id + " {\"Id\":\"" + digits + "\"}"),
              "signed in ********, listener ******** {\"Id\":\"********\"}");
    SignIn(TokenB);
    EXPECT_EQ(line("before 1-" + a + ", now 1-" + b), "before 1-" + a + ", now ********");
    connection_.reset();
    EXPECT_EQ(line("1-" + b + " " + id), "1-" + b + " " + id);
}

TEST_F(ConnectionTest, AUserChangeDropsTheListenerAndAReplyForThePreviousUser)
{
    const Standin::StandinEventsServer events(Standin());
    NexluminaConn& connection = Connect();
    SignIn(TokenA);
    connection.TickEvents(0.033f);
    NexluminaConn::OnRegisterListenerSuccess(ScriptedReply(events), &connection);
    TickUntil([&] { return connection.GetEventsServer().IsRegistered(); });

    // User B signs in: A's listener and link are gone at once.
    SignIn(TokenB);
    EXPECT_EQ(connection.GetListenerIdRef(), Uuid());
    EXPECT_FALSE(connection.GetEventsServer().IsConnected());
    TickUntil([&] { return !events.Connections().at(0).open; });

    // B's request goes out 15 s after A's; then C signs in before its reply, which is dropped.
    connection.TickEvents(NexluminaConn::RegistrationRetrySeconds);
    EXPECT_EQ(connection.GetRegistrationAttempts(), 2);
    SignIn(u"1-cccccccccccccccccccccccccccccccc");
    NexluminaConn::OnRegisterListenerSuccess(ScriptedReply(events), &connection);
    EXPECT_EQ(connection.GetListenerIdRef(), Uuid());
    EXPECT_FALSE(connection.GetEventsServer().IsConnected());
    EXPECT_TRUE(Logged("NexluminaConn: dropped the events listener registration of a previous user"));

    // C's own request follows.
    connection.TickEvents(NexluminaConn::RegistrationRetrySeconds);
    EXPECT_EQ(connection.GetRegistrationAttempts(), 3);
    NexluminaConn::OnRegisterListenerSuccess(ScriptedReply(events), &connection);
    EXPECT_NE(connection.GetListenerIdRef(), Uuid());
}

TEST_F(ConnectionTest, TheServersDisconnectsClearTheListenerOrTellThePage)
{
    const Standin::StandinEventsServer events(Standin());
    struct Case {
        const char* packet;
        bool listenerKept;
        bool pageTold;
    };
    for (const Case& c : {Case{"listenerIdNotFound", false, false}, Case{"listenerIdNotFoundEntityDeleted", true, true}}) {
        SCOPED_TRACE(c.packet);
        NexluminaConn& connection = Connect();
        SignIn(TokenA);
        connection.TickEvents(0.033f);
        events.ScriptAnswers(std::string(R"({"answers":[{"packets":[{"packet":")") + c.packet + R"("}]}]})");
        NexluminaConn::OnRegisterListenerSuccess(ScriptedReply(events), &connection);
        TickUntil([&] { return !connection.GetEventsServer().IsConnected(); });
        EXPECT_EQ(connection.GetListenerIdRef() != Uuid(), c.listenerKept);
        const auto calls = PageCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), R"(OnNexluminaEventFailure ["UserUnauthorizedException"])"),
                  c.pageTold ? 1 : 0);
        if (!c.listenerKept) {
            connection.TickEvents(NexluminaConn::RegistrationRetrySeconds);
            EXPECT_EQ(connection.GetRegistrationAttempts(), 2) << "registers anew";
        }
        connection_.reset();
    }
}

void RecordReady(GameSessionReady* notice, void* seen)
{
    static_cast<std::vector<std::string>*>(seen)->push_back(Narrow(notice->GameSessionId));
}

TEST_F(ConnectionTest, APushedEventReachesThePageThenTheNativeListenersByNameIgnoringCase)
{
    const Standin::StandinEventsServer events(Standin());
    NexluminaConn& connection = Connect();
    std::vector<std::string> ready;
    connection.GetGameSessionsProxy()->AddGameSessionReadyListener(&RecordReady, &ready);
    SignIn(TokenA);
    connection.TickEvents(0.033f);
    NexluminaConn::OnRegisterListenerSuccess(ScriptedReply(events), &connection);
    TickUntil([&] { return connection.GetEventsServer().IsRegistered(); });

    events.PushEventFields("gameSESSIONready", R"([{"string":"9-99"},{"bool":true},{"bool":false}])");
    events.PushEventFields("NoSuchEvent", "[]");
    TickUntil([&] { return PageCalls().size() >= 2; });
    connection.Tick(0.033f);
    EXPECT_EQ(ready, std::vector<std::string>{"9-99"});
    const auto calls = PageCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        R"(OnNexluminaEvent [{"ParametersTypeName":"gameSESSIONready","Parameters":{"GameSessionId":"9-99",)"
                        R"("JoinInProgressAllowed":true,"InvitesAllowed":false}}])"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        R"(OnNexluminaEvent [{"ParametersTypeName":"NoSuchEvent","Parameters":{}}])"),
              calls.end());
}

TEST_F(ConnectionTest, OnlyASteamClientThatRanAtSignInAndStoppedSignsTheUserOff)
{
    struct Case {
        const char* what;
        bool runningAtSignIn;
        bool stops;
        bool signedOff;
    };
    for (const Case& c : {Case{"no Steam", false, false, false}, Case{"Steam keeps running", true, false, false},
                          Case{"Steam stops", true, true, true}}) {
        SCOPED_TRACE(c.what);
        steam_.SetRunning(c.runningAtSignIn);
        NexluminaConn& connection = Connect();
        std::vector<std::string> seen;
        connection.AddLoginChangeListener(&CountLoginChange, &seen);
        SignIn(TokenA);
        if (c.stops) {
            steam_.SetRunning(false);
        }
        for (int tick = 0; tick < 3; ++tick) {
            connection.Tick(0.033f);
        }
        EXPECT_EQ(connection.IsLoggedIn(), !c.signedOff);
        ASSERT_EQ(seen.size(), c.signedOff ? 2u : 1u);
        TickUntil([&] { return WebCallsOf("UserIdentities", "LogOff").size() == (c.signedOff ? 1u : 0u); });
        if (c.signedOff) {
            EXPECT_EQ(seen.back().rfind(R"({"LoggedIn":false)", 0), 0u);
            const auto calls = PageCalls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), R"(OnNexluminaEventFailure ["UserUnauthorizedException"])"),
                      calls.end());
            // The sign-off went out for the user who signed in.
            const auto logOff = WebCallsOf("UserIdentities", "LogOff");
            EXPECT_NE(logOff.at(0).find(R"("authToken":"1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")"), std::string::npos);
        }
        connection_.reset();
        Standin().Post("requests/clear", "{}");
    }
}

TEST_F(ConnectionTest, ACopyUsesTheOriginalsFactoryWithoutOwningIt)
{
    Connect();
    SignIn(TokenA);
    {
        NexluminaConn copy(*connection_);
        EXPECT_EQ(&copy.GetWebClientFactory(), &connection_->GetWebClientFactory());
        EXPECT_EQ(copy.GetAuthToken(), connection_->GetAuthToken());
        EXPECT_EQ(copy.GetGameIdRef(), Uuid());
        EXPECT_FALSE(copy.HasOverlay());
        EXPECT_NE(copy.GetGameSessionsProxy(), connection_->GetGameSessionsProxy());
        copy.Tick(0.033f);
    }
    EXPECT_EQ(factoriesDestroyed_, 0);
    connection_.reset();
    EXPECT_EQ(factoriesDestroyed_, 1);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
