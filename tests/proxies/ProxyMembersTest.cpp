#include "base/Exception.h"
#include "base/TextConversion.h"
#include "proxies/ACLPermissions.h"
#include "proxies/Chatting.h"
#include "proxies/ClientSwarmNodes.h"
#include "proxies/DynamicTables.h"
#include "proxies/ExternalAccounts.h"
#include "proxies/GameProfiles.h"
#include "proxies/GameRankings.h"
#include "proxies/GameSessionFilters.h"
#include "proxies/GameSessionUsers.h"
#include "proxies/GameSessions.h"
#include "proxies/GameVersions.h"
#include "proxies/Games.h"
#include "proxies/WebMethodParams.h"
#include "tests/proxies/FakeTransport.h"
#include "tests/proxies/ProxyCases.h"
#include "tests/support/Printers.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

constexpr char16_t digits2[] = u"0123456789abcdef0123456789abcdef";
constexpr char16_t digits3[] = u"fedcba9876543210fedcba9876543210";

class ProxyMembersTest : public ::testing::Test {
protected:
    // The parameter text of the one call that the action makes.
    std::u16string SentParams(const std::function<void()>& action)
    {
        transport_.ClearCalls();
        action();
        transport_.Tick();
        if (transport_.Calls().size() != 1) {
            ADD_FAILURE() << transport_.Calls().size() << " calls";
            return u"";
        }
        return transport_.Calls()[0].params;
    }

    FakeTransport transport_;
    const Uuid shard2_{2, String(digits2)};
    const Uuid shard3_{3, String(digits3)};
};

TEST_F(ProxyMembersTest, EveryMemberCallsItsWebMethodWithTheTextsOfItsParametersInOrder)
{
    std::vector<ProxyMemberCase> cases = ProxyMemberCases();
    ASSERT_FALSE(cases.empty());
    for (ProxyMemberCase& c : EveryKindProxyMemberCases()) {
        cases.push_back(std::move(c));
    }
    for (const ProxyMemberCase& c : cases) {
        SCOPED_TRACE(std::string(c.webObject) + "." + Narrow(c.method));
        for (const bool async : {false, true}) {
            SCOPED_TRACE(async ? "asynchronous" : "blocking");
            transport_.ClearCalls();
            Samples samples;
            (async ? c.async : c.blocking)(transport_, samples);
            transport_.Tick();
            ASSERT_EQ(transport_.Calls().size(), 1u);
            const SentCall& call = transport_.Calls()[0];
            EXPECT_EQ(call.webObject, c.webObject);
            EXPECT_EQ(call.method, c.method);
            EXPECT_EQ(call.params, c.params);
            EXPECT_EQ(call.encrypted, async && c.mode == 2);
        }
    }
}

TEST_F(ProxyMembersTest, EveryClassNeedsItsConnection)
{
    std::vector<ProxyClassCase> cases = ProxyClassCases();
    ASSERT_FALSE(cases.empty());
    for (ProxyClassCase& c : EveryKindProxyClassCases()) {
        cases.push_back(std::move(c));
    }
    for (const ProxyClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& make : {c.makeDefault, std::function<void()>([&] { c.make(nullptr); })}) {
            try {
                make();
                ADD_FAILURE() << "no exception";
            } catch (const InvalidArgumentException& error) {
                EXPECT_EQ(error.GetMessage(), String(u"The connection parameter cannot be NULL"));
            }
        }
        EXPECT_NO_THROW(c.make(&transport_));
        ASSERT_EQ(c.webObjectName == nullptr, c.webObject == nullptr);
        if (c.webObjectName != nullptr) {
            EXPECT_EQ(*c.webObjectName, String(c.webObject));
        }
    }
}

TEST_F(ProxyMembersTest, ParameterTextsOfTheExamples)
{
    Array<Expression> noConditions;
    Array<Expression> oneCondition;
    oneCondition.Add(Expression(String(u"ClientSwarmNode.Status"), 2));
    oneCondition[0].SetInt(0, 10);
    Array<String> twoTexts;
    twoTexts.Add(String(u"a"));
    twoTexts.Add(String(u"b"));
    Array<JsonObject*> noObjects;
    Array<JsonObject*> oneNull;
    oneNull.Add(nullptr);
    Array<PlayerMatchScore> players;
    players.Add(PlayerMatchScore(shard2_, 1, 2, 3));
    Array<TeamMatchScore> teams;
    teams.Add(TeamMatchScore(0, 10));
    teams.Add(TeamMatchScore(1, 20));
    const std::u16string g = uR"({ "Shard" : 2 , "Id" : "0123456789abcdef0123456789abcdef" })";
    const std::u16string s = uR"({ "Shard" : 3 , "Id" : "fedcba9876543210fedcba9876543210" })";

    ClientSwarmNodes nodes(transport_);
    DynamicTables tables(transport_);
    GameProfiles profiles(transport_);
    GameRankings rankings(transport_);
    Games games(transport_);
    GameVersions versions(transport_);
    GameSessionFilters filters(transport_);
    ACLPermissions acl(transport_);
    Chatting chatting(transport_);
    GameSessions sessions(transport_);
    GameSessionUsers users(transport_);
    const Array<String> noTexts;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::u16string params;
    };
    const std::vector<Case> cases = {
        {"no parameters", [&] { nodes.ClearUnusedMessageQueues(); }, u""},
        {"text, number, flag", [&] { nodes.AddUsersToAllNodes(String(u"u"), 5, true); }, uR"("u",5,true)"},
        {"no conditions", [&] { Discard(nodes.Get(noConditions)); }, u"[]"},
        {"a condition", [&] { Discard(nodes.Get(oneCondition)); },
         uR"([{ "Name" : "ClientSwarmNode.Status" , "Type" : 2 , "Value" : 10 }])"},
        {"null identifier", [&] { nodes.GetDownloadBaseURL(nullptr, 1, 2, String(u"x")); }, uR"(null,1,2,"x")"},
        {"identifiers in order", [&] { Discard(profiles.Get(&shard2_, &shard3_)); }, g + u"," + s},
        {"a null first identifier", [&] { Discard(profiles.Get(nullptr, &shard3_)); }, u"null," + s},
        {"an identifier and no texts", [&] { profiles.GetProfilesCountForGame(&shard2_, Array<String>()); },
         g + u",[]"},
        {"five in order",
         [&] { Discard(profiles.GetArchivedProfilesForGameAndDay(&shard2_, String(u"day"), twoTexts, 3, 4)); },
         g + uR"(,"day",["a","b"],3,4)"},
        {"quotes and backslashes", [&] { games.DeleteGame(String(u"a\"b\\c")); }, uR"("a\"b\\c")"},
        {"control characters", [&] { games.DeleteGame(String(u"tab\there\nnew\x01")); },
         uR"("tab\there\nnew\u0001")"},
        {"a null record", [&] { Discard(games.Add(nullptr)); }, u"null"},
        {"a record", [&] { Discard(games.Add(&shard3_)); }, s},
        {"the installer's versions", [&] {
             Discard(versions.GetAllowedGameVersionsForBootStrapper(&shard2_, String(u"Windows"), 5));
         },
         g + uR"(,"Windows",5)"},
        {"the unsigned byte",
         [&] { Discard(tables.Query(nullptr, twoTexts, false, static_cast<uint8_t>(200), noConditions)); },
         uR"(null,["a","b"],false,200,[])"},
        {"no objects", [&] { Discard(tables.BatchSet(&shard2_, noObjects)); }, g + u",[]"},
        {"a null object", [&] { Discard(tables.BatchSet(&shard2_, oneNull)); }, g + u",[null]"},
        {"a player score and six numbers",
         [&] { rankings.CalculatePlayerMatchRankingElo(&shard2_, &shard3_, players, 1, 2, 3, 4, 5, 6); },
         g + u"," + s + u",[{ \"UserId\" : " + g +
             uR"( , "PlayerRank" : 1 , "PlayerScore" : 2 , "PayedCount" : 3 }],1,2,3,4,5,6)"},
        {"two team scores", [&] { rankings.CalculateTeamMatchRanking(nullptr, nullptr, teams, 7, 8); },
         uR"(null,null,[{ "TeamIndex" : 0 , "TeamScore" : 10 },{ "TeamIndex" : 1 , "TeamScore" : 20 }],7,8)"},
        {"no scores", [&] { rankings.CalculateTeamMatchRankingElo(nullptr, nullptr, Array<TeamMatchScore>()); },
         u"null,null,[]"},
        {"a query without conditions", [&] { Discard(filters.Query(&shard2_, noConditions)); }, g + u",[]"},
        {"six in order", [&] { Discard(acl.GetAccessKeyCodeGrid(nullptr, 0, 20, nullptr, String(u"x"), 1)); },
         uR"(null,0,20,null,"x",1)"},
        {"a null identifier and no texts", [&] { acl.HasServicePermission(nullptr, noTexts); }, u"null,[]"},
        {"the overload without parameters", [&] { Discard(acl.GetACEs()); }, u""},
        {"the overload with a flag", [&] { Discard(acl.GetACEs(true)); }, u"true"},
        {"an identifier and a quote", [&] { acl.DeleteAccessKeyCode(&shard3_, String(u"ab\"c")); },
         s + uR"(,"ab\"c")"},
        {"a null identifier and a quote", [&] { acl.DeleteAccessKeyCode(nullptr, String(u"ab\"c")); },
         uR"(null,"ab\"c")"},
        {"a chat message", [&] { chatting.SendChatMessage(nullptr, String(u"hi \"you\"")); }, uR"(null,"hi \"you\"")"},
        {"game id, then session id", [&] { Discard(sessions.GetById(nullptr, &shard3_)); }, u"null," + s},
        {"no kicked users", [&] { sessions.KickUsers(&shard3_, 2, nullptr, noTexts); }, s + u",2,null,[]"},
        {"no host conditions",
         [&] { Discard(sessions.HostGameSession(String(u"t"), false, noConditions, nullptr, nullptr, nullptr)); },
         uR"("t",false,[],null,null,null)"},
        {"the int filter between texts",
         [&] { sessions.UpdateIntFilter(String(u"a"), 7, String(u"b"), String(u"c"), String(u"d")); },
         uR"("a",7,"b","c","d")"},
        {"no parameters", [&] { Discard(sessions.GetGameSessionLiveFilters()); }, u""},
        {"a status", [&] { users.SetGameSessionStatus(3); }, u"3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SentParams(c.call), c.params);
    }
}

TEST_F(ProxyMembersTest, ResultsOfTheSessionFlowAndTheAccountsByValue)
{
    GameSessions sessions(transport_);
    transport_.Answer(R"({"Result":null})");
    EXPECT_EQ(sessions.GetById(nullptr, nullptr), nullptr);

    std::vector<std::string> seen;
    transport_.Answer(R"({"Result":null})");
    sessions.GetByIdAsync(
        nullptr, nullptr,
        [](GameSession* session, void* userData) {
            static_cast<std::vector<std::string>*>(userData)->push_back(session == nullptr ? "null" : "session");
        },
        nullptr, &seen);
    transport_.Answer(R"({"Result":{"Port":7}})");
    sessions.GetCurrentGameSessionAsync(
        nullptr, nullptr,
        [](GameSession* session, void* userData) {
            static_cast<std::vector<std::string>*>(userData)->push_back(std::to_string(session->Port));
        },
        nullptr, &seen);
    transport_.Tick();
    EXPECT_EQ(seen, (std::vector<std::string>{"null", "7"}));

    ACLPermissions acl(transport_);
    transport_.Answer(R"({"Result":null})");
    EXPECT_EQ(acl.RedeemAccessKeyCode(nullptr, String()), Uuid());

    ExternalAccounts accounts(transport_);
    transport_.Answer(R"({"Result":{"externalid":"e","Linked":true}})");
    const HasExternalAccountResult linked = accounts.HasExternalAccount();
    EXPECT_EQ(linked.ExternalId, String(u"e"));
    EXPECT_TRUE(linked.Linked);
    transport_.Answer(R"({"Result":5})");
    const HasExternalAccountResult none = accounts.HasExternalAccount();
    EXPECT_EQ(none.ExternalId, String());
    EXPECT_FALSE(none.Linked);
}

// Overloads of one wire name send that name with their own parameters.
TEST_F(ProxyMembersTest, OverloadsShareTheirWireName)
{
    DynamicTables tables(transport_);
    GameProfiles profiles(transport_);
    const Array<String> none;
    const Array<Expression> noConditions;
    Discard(tables.Query(nullptr, none, noConditions));
    Discard(tables.Query(nullptr, none, true, noConditions));
    Discard(tables.Query(nullptr, none, true, static_cast<uint8_t>(0), noConditions));
    Discard(profiles.GetProfilesForGame(nullptr));
    Discard(profiles.GetProfilesForGame(nullptr, none));
    Discard(profiles.GetProfilesForGame(nullptr, none, 1, 2));
    std::vector<std::string> sent;
    for (const SentCall& call : transport_.Calls()) {
        sent.push_back(call.webObject + "." + Narrow(call.method) + "(" + Narrow(call.params) + ")");
    }
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "DynamicTables.Query(null,[],[])", "DynamicTables.Query(null,[],true,[])",
                        "DynamicTables.Query(null,[],true,0,[])", "GameProfiles.GetProfilesForGame(null)",
                        "GameProfiles.GetProfilesForGame(null,[])", "GameProfiles.GetProfilesForGame(null,[],1,2)"}));
}

// The kinds that only the other proxies take, written by the same templates.
TEST(WebMethodParams, WritesEachKind)
{
    const DateTime date(1000000);
    struct Case {
        const char* name;
        String text;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"negative int and null", WebMethodParams(-5, static_cast<const Uuid*>(nullptr)), u"-5,null"},
        {"float", WebMethodParams(1.5f), u"1.500000"},
        {"date", WebMethodParams(date), uR"("\/Date(1000000)\/")"},
        {"newline and non-ASCII", WebMethodParams(String(u"a\nb\u00e9")), u"\"a\\nb\u00e9\""},
        {"bytes", WebMethodParams(Array<uint8_t>()), u"[]"},
        {"none", WebMethodParams(), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::u16string(c.text.View()), c.expected);
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
