#include "json/JsonObject.h"
#include "proxies/ImmediateMessagesProxy.h"
#include "proxies/UserIdentitiesProxy.h"
#include "proxies/UserSessionsProxy.h"
#include "proxies/UserTransactionsProxy.h"
#include "tests/proxies/FakeTransport.h"
#include "tests/proxies/ResultText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

using HeardNotices = std::vector<std::string>;

void HearRelaunch(ForceRelaunchClientNotification* notice, void* userData)
{
    static_cast<HeardNotices*>(userData)->push_back(std::to_string(notice->MinVersion) + "-" +
                                             std::to_string(notice->MaxVersion) + " in " +
                                             std::to_string(notice->CountDownTime) + " '" +
                                             NarrowText(notice->CountDownMessage) + "' '" +
                                             NarrowText(notice->FinalMessage) + "'");
}

void HearRelaunchNow(ForceRelaunchNowParams* params, void* userData)
{
    static_cast<HeardNotices*>(userData)->push_back("now " + NarrowText(params->ToJsonString()));
}

void HearPoints(ZintarPointsAvailableParams* params, void* userData)
{
    static_cast<HeardNotices*>(userData)->push_back("points " + NarrowText(params->ToJsonString()));
}

void HearFailure(FailureNotification* notice, void* userData)
{
    static_cast<HeardNotices*>(userData)->push_back("failure '" + NarrowText(notice->FailureMessage) + "'");
}

void HearStatus(UserStatusNotification* notice, void* userData)
{
    static_cast<HeardNotices*>(userData)->push_back("status '" + NarrowText(notice->GamerName) + "'");
}

void HearBilling(ThirdPartyBillingRequested* notice, void* userData)
{
    static_cast<HeardNotices*>(userData)->push_back("billing '" + NarrowText(notice->ThirdPartyProductId) + "'");
}

// The forced relaunch's state starts idle, and its notice tells its own listeners; the platform's
// relaunch notice reaches its listeners as its record.
TEST(ProxyNotices, TheForcedRelaunchStartsIdleAndHearsItsNoticeAndItsEvent)
{
    FakeTransport transport;
    ImmediateMessagesProxy messages(transport);
    EXPECT_EQ(messages.GetForceRelaunchState().relaunchCountdown, ForceRelaunchState::NoCountdown);
    EXPECT_EQ(messages.GetForceRelaunchState().relaunchCountdown, -1.0f);
    EXPECT_TRUE(messages.GetForceRelaunchState().countdownMessage.IsEmpty());
    EXPECT_TRUE(messages.GetForceRelaunchState().finalMessage.IsEmpty());

    HeardNotices heard;
    messages.AddForceRelaunchClientNotificationListener(&HearRelaunch, &heard);
    const JsonObject notice(String(uR"({"MinVersion":1,"MaxVersion":3,"CountDownTime":30,)"
                                   uR"("CountDownMessage":"soon","FinalMessage":"now"})"));
    messages.FireForceRelaunchClientNotification(&notice);
    messages.FireImmediateMessageNotification(&notice);
    messages.AddForceRelaunchNowListener(&HearRelaunchNow, &heard);
    messages.FireForceRelaunchNow();
    EXPECT_EQ(heard, (HeardNotices{"1-3 in 30 'soon' 'now'", "now {}"}));
    EXPECT_TRUE(transport.Calls().empty());
}

TEST(ProxyNotices, ThePointsNoticeFiresItsParamsOrZeroPoints)
{
    FakeTransport transport;
    UserIdentitiesProxy identities(transport);
    HeardNotices heard;
    identities.FireZintarPointsAvailable();
    identities.AddZintarPointsAvailableListener(&HearPoints, &heard);
    UserIdentitiesProxy::ZintarPointsAvailableParams twelve(12);
    identities.FireZintarPointsAvailable(&twelve);
    identities.FireZintarPointsAvailable();
    EXPECT_EQ(heard, (HeardNotices{R"(points {"Points":12})", R"(points {"Points":0})"}));
}

TEST(ProxyNotices, ParamsClassesHaveOnlyTheirTextForm)
{
    const ForceRelaunchNowParams now;
    const ZintarPointsAvailableParams points(-4);
    EXPECT_EQ(now.GetTypeName(), String(u"ForceRelaunchNowParams"));
    EXPECT_EQ(points.GetTypeName(), String(u"ZintarPointsAvailableParams"));
    EXPECT_EQ(std::unique_ptr<JsonObject>(now.ToJsonObject()), nullptr);
    EXPECT_EQ(std::unique_ptr<JsonObject>(points.ToJsonObject()), nullptr);
    EXPECT_EQ(now.ToJsonString(), String(u"{}"));
    EXPECT_EQ(points.ToJsonString(), String(uR"({"Points":-4})"));
    EXPECT_EQ(points.ToTypedString(), String(uR"(ZintarPointsAvailableParams|{"Points":-4})"));
}

// One event's fire reaches only that event's listeners, with the record built from its parameters.
TEST(ProxyNotices, AnEventReachesOnlyItsOwnListeners)
{
    FakeTransport transport;
    UserSessionsProxy sessions(transport);
    UserTransactionsProxy transactions(transport);
    HeardNotices heard;
    sessions.AddFailureNotificationListener(&HearFailure, &heard);
    sessions.AddUserStatusNotificationListener(&HearStatus, &heard);
    transactions.AddThirdPartyBillingRequestedListener(&HearBilling, &heard);
    const JsonObject parameters(String(uR"({"GamerName":"gus","FailureMessage":"lost","ThirdPartyProductId":"p9"})"));
    sessions.FireUserStatusNotification(&parameters);
    sessions.FireFailureNotification(&parameters);
    transactions.FireThirdPartyBillingRequested(&parameters);
    transactions.FireTransactionFailed(&parameters);
    sessions.RemoveFailureNotificationListener(&HearFailure);
    sessions.FireFailureNotification(&parameters);
    EXPECT_EQ(heard, (HeardNotices{"status 'gus'", "failure 'lost'", "billing 'p9'"}));
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
