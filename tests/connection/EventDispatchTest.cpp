#include "json/JsonObject.h"
#include "proxies/GameAchievementNotificationProxy.h"
#include "proxies/ImmediateMessagesProxy.h"
#include "proxies/MessagesProxy.h"
#include "proxies/PartiesProxy.h"
#include "proxies/RedeemCodesProxy.h"
#include "proxies/SuspensionReportsProxy.h"
#include "proxies/TestUserCommandNotificationProxy.h"
#include "proxies/UserIdentitiesProxy.h"
#include "proxies/UserSessionsProxy.h"
#include "proxies/UserTransactionsProxy.h"
#include "records/CurrencyEvents.h"
#include "records/Event.h"
#include "records/MessageEvents.h"
#include "records/PartyEvents.h"
#include "records/RedeemCodeEvents.h"
#include "records/ReportEvents.h"
#include "records/UserAndAchievementEvents.h"
#include "tests/connection/ConnectionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// The events that the platform pushes, by the proxy whose listeners get them.
const char* const dispatchedEvents[] = {
    "ChatMessage", "PartyChatMessage", "FriendGameSessionChange", "FriendPlayingGame", "FriendRequestInfo",
    "FriendRequestRemoved", "FriendRequestSent", "GameItemAddedToTradingBox", "ReachedMaximumItemsLimit",
    "UserRequestedSendingItemToGame", "AcceptGameSessionInvetationFailure", "GameSessionInvitation",
    "GameSessionInvitationAnswered", "GameSessionInvitationRemoved", "GameSessionPartyInvitation",
    "GameSessionPartyInvitationAnswered", "GameSessionPublicizeNotification", "GameSessionReady",
    "GameSessionReadyNotification", "GameSessionRequestNotification", "GameSessionRequsetToggleOverlay",
    "GameSessionStatusChanged", "GameSessionUpdateFiltersNotification", "GameSessionUserReady",
    "GameVersionIsObsoleteOrNotAvailable", "JoinAvailableGameSession", "LastJoinedGameSessionDeleted",
    "MatchMakingFailure", "NoSessionForJoinRequest", "PartyPulledResposeEvent", "PartyRequestEvent",
    "PartyRequestReadyEvent", "QuickMatchTrialNotification", "RejoinedLastGameSession", "ReJoinLastGameSessionAvailable",
    "ReJoinLastGameSessionFailure", "ReJoinLastGameSessionNotAvailable", "ServerQueuedNotification",
    "SessionRankRangeNotification", "GameSessionUserJoined", "GameSessionUserLeft", "ForceRelaunchClientNotification",
    "ImmediateMessageExpiredNotification", "ImmediateMessageNotification", "MessageNotification", "AddToPartyFailure",
    "PartyReachedMaximumLimit", "PartyRemovedNotification", "PartyRequestReceived", "PartyRequestRemoved",
    "PartyRequestSent", "PartyUserAddedNotification", "PartyUserRemovedNotification", "ListOfUnProccesedRedeemCode",
    "RedeemCodeEvent", "RedeemCodeProccesedEvent", "VersionDoesntSupportUnlockObject", "ReportNotification",
    "TestUserCommandNotification", "GameAchievementNotification", "GamerNameUpdated", "FailureNotification",
    "UserStatusNotification", "AddCurrency", "BuyCurrency", "BuyPackById", "ConfirmSpendCurrency", "CreditUpdate",
    "CurrencyIncrease", "CurrencySent", "CurrencyUpdate", "SpendCurrency", "SteamOnlyItemPurchased", "SwapCurrency",
    "ThirdPartyBillingRequested", "TransactionFailed", "TransactionSuccess",
};

TEST_F(ConnectionTest, EveryPushedEventHasItsProxyAndOtherNamesNone)
{
    NexluminaConn& connection = Connect();
    const JsonObject empty;
    EXPECT_EQ(std::size(dispatchedEvents), 77u);
    for (const char* name : dispatchedEvents) {
        std::string upper = name;
        std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_TRUE(connection.DispatchEvent(Wide(name), &empty)) << name;
        EXPECT_TRUE(connection.DispatchEvent(Wide(upper), &empty)) << upper;
    }
    for (const char* other : {"", "GameSessionReadyX", "LoginChange", "ZintarPointsAvailable"}) {
        EXPECT_FALSE(connection.DispatchEvent(Wide(other), &empty)) << other;
    }
}

template <class Record>
void Count(Record*, void* count)
{
    ++*static_cast<int*>(count);
}

TEST_F(ConnectionTest, EventsOfTheSecondHalfsProxiesReachTheirNativeListeners)
{
    NexluminaConn& connection = Connect();
    struct Case {
        const char* name;
        std::function<void(NexluminaConn&, int*)> listen;
    };
    const Case cases[] = {
        {"ImmediateMessageNotification",
         [](NexluminaConn& c, int* n) {
             c.GetImmediateMessagesProxy()->AddImmediateMessageNotificationListener(
                 &Count<ImmediateMessageNotification>, n);
         }},
        {"MessageNotification",
         [](NexluminaConn& c, int* n) {
             c.GetMessagesProxy()->AddMessageNotificationListener(&Count<MessageNotification>, n);
         }},
        {"PartyRequestReceived",
         [](NexluminaConn& c, int* n) {
             c.GetPartiesProxy()->AddPartyRequestReceivedListener(&Count<PartyRequestReceived>, n);
         }},
        {"RedeemCodeEvent",
         [](NexluminaConn& c, int* n) {
             c.GetRedeemCodesProxy()->AddRedeemCodeEventListener(&Count<RedeemCodeEvent>, n);
         }},
        {"ReportNotification",
         [](NexluminaConn& c, int* n) {
             c.GetSuspensionReportsProxy()->AddReportNotificationListener(&Count<ReportNotification>, n);
         }},
        {"TestUserCommandNotification",
         [](NexluminaConn& c, int* n) {
             c.GetTestUserCommandNotificationProxy()->AddTestUserCommandNotificationListener(
                 &Count<TestUserCommandNotification>, n);
         }},
        {"GameAchievementNotification",
         [](NexluminaConn& c, int* n) {
             c.GetGameAchievementNotificationProxy()->AddGameAchievementNotificationListener(
                 &Count<GameAchievementNotification>, n);
         }},
        {"GamerNameUpdated",
         [](NexluminaConn& c, int* n) {
             c.GetUserIdentitiesProxy()->AddGamerNameUpdatedListener(&Count<GamerNameUpdated>, n);
         }},
        {"UserStatusNotification",
         [](NexluminaConn& c, int* n) {
             c.GetUserSessionsProxy()->AddUserStatusNotificationListener(&Count<UserStatusNotification>, n);
         }},
        {"ThirdPartyBillingRequested",
         [](NexluminaConn& c, int* n) {
             c.GetUserTransactionsProxy()->AddThirdPartyBillingRequestedListener(&Count<ThirdPartyBillingRequested>,
                                                                                  n);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int count = 0;
        c.listen(connection, &count);
        const JsonObject empty;
        Event event(String(), &empty, Wide(c.name));
        connection.OnEventReceived(&event);
        EXPECT_EQ(count, 1);
        const auto calls = PageCalls();
        EXPECT_NE(std::find(calls.begin(), calls.end(),
                            "OnNexluminaEvent [{\"ParametersTypeName\":\"" + std::string(c.name) + "\",\"Parameters\":{}}]"),
                  calls.end());
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
