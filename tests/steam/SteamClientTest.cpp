#include "steam/FakeSteamClient.h"
#include "steam/SteamClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

// Records the order ids it receives; may run an action on each.
class RecordingListener : public SteamMicroTxnListener {
public:
    void OnMicroTxnAuthorization(const SteamMicroTxnAuthorization& answer) override
    {
        orders.push_back(answer.orderId);
        if (onAnswer) {
            onAnswer();
        }
    }

    std::vector<uint64_t> orders;
    std::function<void()> onAnswer;
};

TEST(SteamClient, TheShippedClientFindsNoSteamAndDeliversNothing)
{
    SteamClient& client = CurrentSteamClient();
    RecordingListener listener;
    client.AddMicroTxnListener(listener);
    EXPECT_FALSE(client.Initialize());
    EXPECT_FALSE(client.IsInitialized());
    EXPECT_FALSE(client.IsRunning());
    client.RunCallbacks();
    EXPECT_TRUE(listener.orders.empty());
    EXPECT_EQ(client.GetUserId(), 0u);
    EXPECT_EQ(client.GetPersonaName(), "");
    client.RemoveMicroTxnListener(listener);
}

TEST(SteamClient, AnInstalledClientServesUntilItsScopeEnds)
{
    SteamClient& shipped = CurrentSteamClient();
    FakeSteamClient fake;
    {
        const ScopedSteamClient installed(fake);
        EXPECT_EQ(&CurrentSteamClient(), &fake);
        FakeSteamClient inner;
        {
            const ScopedSteamClient nested(inner);
            EXPECT_EQ(&CurrentSteamClient(), &inner);
        }
        EXPECT_EQ(&CurrentSteamClient(), &fake);
    }
    EXPECT_EQ(&CurrentSteamClient(), &shipped);
}

TEST(FakeSteamClient, AnswersWaitForRunCallbacksAndReachEveryListenerInOrder)
{
    FakeSteamClient steam;
    RecordingListener first;
    RecordingListener second;
    steam.AddMicroTxnListener(first);
    steam.AddMicroTxnListener(second);
    steam.QueueMicroTxnAuthorization({7, 1, true});
    steam.QueueMicroTxnAuthorization({7, 2, false});
    EXPECT_TRUE(first.orders.empty()) << "nothing before the dispatch";

    steam.RunCallbacks();
    EXPECT_EQ(first.orders, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(second.orders, (std::vector<uint64_t>{1, 2}));
    steam.RunCallbacks();
    EXPECT_EQ(first.orders.size(), 2u) << "each answer once";
    EXPECT_EQ(steam.RunCallbacksCalls(), 2);
}

TEST(FakeSteamClient, ListenersMayChangeTheListWhileAnswersAreDelivered)
{
    FakeSteamClient steam;
    RecordingListener leaving;
    RecordingListener removed;
    RecordingListener queueing;
    leaving.onAnswer = [&] { steam.RemoveMicroTxnListener(leaving); };
    queueing.onAnswer = [&] {
        steam.RemoveMicroTxnListener(removed);
        if (queueing.orders.size() == 1) {
            steam.QueueMicroTxnAuthorization({7, 9, true});
        }
    };
    steam.AddMicroTxnListener(leaving);
    steam.AddMicroTxnListener(queueing);
    steam.AddMicroTxnListener(removed);
    steam.QueueMicroTxnAuthorization({7, 1, true});
    steam.QueueMicroTxnAuthorization({7, 2, true});

    steam.RunCallbacks();
    EXPECT_EQ(leaving.orders, std::vector<uint64_t>{1});
    EXPECT_EQ(queueing.orders, (std::vector<uint64_t>{1, 2}));
    EXPECT_TRUE(removed.orders.empty()) << "removed before its turn";
    EXPECT_EQ(steam.ListenerCount(), 1u);

    steam.RunCallbacks();
    EXPECT_EQ(queueing.orders, (std::vector<uint64_t>{1, 2, 9})) << "queued during a dispatch: the next one";
}

} // namespace
} // namespace NexluminaBootStrapper
