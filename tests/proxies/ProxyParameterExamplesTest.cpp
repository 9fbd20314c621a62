#include "base/TextConversion.h"
#include "proxies/ImmediateMessagesProxy.h"
#include "proxies/LeaderboardsProxy.h"
#include "proxies/MessagesProxy.h"
#include "proxies/NotificationsProxy.h"
#include "proxies/OAuthAccessTokensProxy.h"
#include "proxies/PartiesProxy.h"
#include "proxies/PartyUsersProxy.h"
#include "proxies/PlatformsProxy.h"
#include "proxies/TeamInfosProxy.h"
#include "proxies/UserIdentitiesProxy.h"
#include "proxies/UserShowNotificationOptionsProxy.h"
#include "proxies/UserTransactionsProxy.h"
#include "proxies/UsersProfilesProxy.h"
#include "tests/proxies/FakeTransport.h"
#include "tests/proxies/ProxyCases.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// The parameter texts of the members whose examples the web service's clients rely on: nulls,
// negative numbers, empty lists, escapes, dates, floats and the unsigned byte.
TEST(ProxyParameterExamples, EachMemberSendsItsParametersInOrder)
{
    FakeTransport transport;
    const Uuid g(2, String(u"0123456789abcdef0123456789abcdef"));
    const Uuid s(3, String(u"fedcba9876543210fedcba9876543210"));
    const std::u16string gText = uR"({ "Shard" : 2 , "Id" : "0123456789abcdef0123456789abcdef" })";
    const std::u16string sText = uR"({ "Shard" : 3 , "Id" : "fedcba9876543210fedcba9876543210" })";
    Array<uint8_t> bytes;
    bytes.Add(0);
    bytes.Add(255);
    const Array<String> noTexts;
    const Array<Expression> noConditions;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::u16string params;
    };
    const std::vector<Case> cases = {
        {"flags after a number", [&] { Discard(MessagesProxy(transport).GetUserMessages4(5, true, false)); },
         u"5,true,false"},
        {"no ids", [&] { MessagesProxy(transport).MarkMessagesReadById(noTexts); }, u"[]"},
        {"a null identifier between numbers",
         [&] { MessagesProxy(transport).CleanupMessageHistoryByUserId(1, nullptr, 2); }, u"1,null,2"},
        {"a null identifier and no conditions",
         [&] { Discard(LeaderboardsProxy(transport).Query(nullptr, noConditions)); }, u"null,[]"},
        {"a message and its date",
         [&] { ImmediateMessagesProxy(transport).UpdateImmediateMessage(u"a", u"b", 10, DateTime(0), 60); },
         uR"("a","b",10,"\/Date(0)\/",60)"},
        {"a null token record", [&] { OAuthAccessTokensProxy(transport).addToken(nullptr); }, u"null"},
        {"a backslash", [&] { Discard(PartiesProxy(transport).AddParty(u"a\\b")); }, uR"("a\\b")"},
        {"three identifiers under one wire name", [&] { PartiesProxy(transport).DenyPartyRequest2(&g, &s, &g); },
         gText + u"," + sText + u"," + gText},
        {"a null identifier between two",
         [&] { Discard(PartyUsersProxy(transport).AddPartyUserToInstanceParty(&g, nullptr, &s)); },
         gText + u",null," + sText},
        {"a negative number", [&] { Discard(PlatformsProxy(transport).GetPlatforms(-1)); }, u"-1"},
        {"a settings record of none", [&] { Discard(TeamInfosProxy(transport).Add(&g, nullptr)); }, gText + u",null"},
        {"bytes up to 255",
         [&] { UserIdentitiesProxy(transport).ChangeProfilePictureBySuperAdmin(u"a", u"b", bytes); },
         uR"("a","b",[0,255])"},
        {"an identifier and no events", [&] { Discard(UserIdentitiesProxy(transport).PollEvents(&g, noTexts)); },
         gText + u",[]"},
        {"the sign-off", [&] { UserIdentitiesProxy(transport).LogOff(); }, u""},
        {"no options record", [&] { Discard(UserShowNotificationOptionsProxy(transport).Add(nullptr)); }, u"null"},
        {"a negative profile number", [&] { Discard(UsersProfilesProxy(transport).GetEditUserInfo(-3)); }, u"-3"},
        {"the Steam payment",
         [&] { UserTransactionsProxy(transport).SteamPaymentsCallbackAsync(u"g", true, u"123", nullptr, nullptr,
                                                                           nullptr); },
         uR"("g",true,"123")"},
        {"a float with six decimals", [&] { UserTransactionsProxy(transport).AddCredits(nullptr, 2.5f); },
         u"null,2.500000"},
        {"the listener registration",
         [&] {
             NotificationsProxy(transport).RegisterListenerAsync(noTexts, u"Windows", 5, true, true, &g, &s, nullptr,
                                                                 nullptr, nullptr);
         },
         uR"([],"Windows",5,true,true,)" + gText + u"," + sText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport.ClearCalls();
        c.call();
        transport.Tick();
        ASSERT_EQ(transport.Calls().size(), 1u);
        EXPECT_EQ(transport.Calls()[0].params, c.params);
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
