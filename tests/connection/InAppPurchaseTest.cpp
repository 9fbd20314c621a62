#include "connection/InAppPurchasePC.h"
#include "net/AsyncTask.h"
#include "tests/connection/ConnectionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

constexpr char relayPrefix[] = R"("params":["2-00000000000000000000000000000abc",)";

class InAppPurchaseTest : public ConnectionTest {
protected:
    InAppPurchasePC& Purchase() { return *static_cast<InAppPurchasePC*>(connection_->GetInAppPurchase()); }
    // Runs the Steam callbacks: the purchase object's tick dispatches them once more than a second
    // has gathered.
    void DeliverSteamCallbacks()
    {
        const int before = steam_.RunCallbacksCalls();
        while (steam_.RunCallbacksCalls() == before) {
            connection_->Tick(0.5f);
        }
    }
    std::vector<std::string> Relays() const { return WebCallsOf("UserTransactions", "SteamPaymentsCallback"); }
    void AnswerRelays(const std::string& answers) const
    {
        Standin().Post("webservice/answers",
                       R"({"webObject":"UserTransactions","method":"SteamPaymentsCallback","answers":)" + answers + "}");
    }
};

TEST_F(InAppPurchaseTest, SteamCallbacksRunOnceMoreThanASecondHasGathered)
{
    Connect();
    EXPECT_EQ(steam_.ListenerCount(), 1u);
    std::vector<int> calls;
    for (int frame = 0; frame < 6; ++frame) {
        Purchase().Tick(1.0f);
        calls.push_back(steam_.RunCallbacksCalls());
    }
    // 1.0 is not above a second; 2.0 is, and the frame after dispatches without counting its own time.
    EXPECT_EQ(calls, (std::vector<int>{0, 0, 1, 1, 1, 2}));
    connection_.reset();
    EXPECT_EQ(steam_.ListenerCount(), 0u);
}

TEST_F(InAppPurchaseTest, EveryAuthorisationAnswerIsRelayedWithTheGameAndTheOrder)
{
    Connect();
    AnswerRelays(R"([{"result":null},{"result":null}])");
    steam_.QueueMicroTxnAuthorization({480, 18446744073709551615ull, true});
    steam_.QueueMicroTxnAuthorization({480, 7, false});
    DeliverSteamCallbacks();
    TickUntil([&] { return Relays().size() == 2; });
    // The two go out at once and may arrive in either order.
    const auto relays = Relays();
    for (const std::string params : {R"(true,"18446744073709551615"])", R"(false,"7"])"}) {
        EXPECT_TRUE(std::ranges::any_of(relays, [&](const std::string& relay) {
            return relay.find(relayPrefix + params) != std::string::npos;
        })) << params;
    }
    TickUntil([&] { return Purchase().PendingRelays() == 0; });
}

std::size_t CountLinesStarting(const Os::DebugOutputCapture& log, const std::string& start)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(log.Lines(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

TEST_F(InAppPurchaseTest, AnAuthorisedPurchaseThatFailsToRelayIsLoggedAndSentAgain)
{
    struct Case {
        const char* what;
        std::string failure;
        // The transport itself tries a request again that its link dropped.
        int repeats;
    };
    const Case cases[] = {
        {"the service refuses it", R"({"error":{"Name":"Busy","Message":"try later"}})", 1},
        {"the link fails", R"({"close":true})", AsyncTask::MaxRetries + 1},
    };
    const std::string failedLine = "InAppPurchasePC: relaying the authorised Steam order 42 failed (";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t failuresBefore = CountLinesStarting(log_, failedLine);
        Connect();
        Standin().Post("webservice/answers",
                       R"({"webObject":"UserTransactions","method":"SteamPaymentsCallback","always":{"result":null}})");
        std::string failures;
        for (int i = 0; i < c.repeats; ++i) {
            failures += (i == 0 ? "" : ",") + c.failure;
        }
        AnswerRelays("[" + failures + "]");
        steam_.QueueMicroTxnAuthorization({480, 42, true});
        DeliverSteamCallbacks();
        TickUntil([&] { return CountLinesStarting(log_, failedLine) == failuresBefore + 1; });
        EXPECT_EQ(Purchase().PendingRelays(), 1u);

        const std::size_t sent = Relays().size();
        connection_->Tick(InAppPurchasePC::RelayRetrySeconds - 1.0f);
        EXPECT_EQ(Relays().size(), sent) << "not before its time";
        connection_->Tick(1.0f);
        TickUntil([&] { return Purchase().PendingRelays() == 0; });
        EXPECT_EQ(Relays().size(), sent + 1);
        EXPECT_NE(Relays().back().find(std::string(relayPrefix) + R"(true,"42"])"), std::string::npos);
        connection_.reset();
        Standin().Post("requests/clear", "{}");
    }
}

TEST_F(InAppPurchaseTest, ADeclinedPurchaseThatFailsToRelayIsLoggedOnly)
{
    Connect();
    AnswerRelays(R"([{"error":{"Name":"Busy","Message":"try later"}}])");
    steam_.QueueMicroTxnAuthorization({480, 43, false});
    DeliverSteamCallbacks();
    TickUntil([&] { return Purchase().PendingRelays() == 0; });
    EXPECT_EQ(CountLinesStarting(log_, "InAppPurchasePC: relaying the declined Steam order 43 failed ("), 1u);
    for (int second = 0; second < 60; ++second) {
        connection_->Tick(1.0f);
    }
    EXPECT_EQ(Relays().size(), 1u);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
