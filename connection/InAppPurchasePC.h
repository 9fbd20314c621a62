#pragma once

#include "connection/InAppPurchase.h"
#include "steam/SteamClient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NexluminaBootStrapper {

class MethodCallException;

// Purchases through Steam: the tick runs the Steam client's callbacks once more than a second has
// gathered, and each authorisation answer that arrives is relayed to the web service
// ("SteamPaymentsCallback" of "UserTransactions"). An authorised purchase whose relay fails is
// logged with its order id and sent again RelayRetrySeconds later, for as long as the connection
// lives, so that a paid order is never lost to a passing fault. Main thread only.
class InAppPurchasePC final : public InAppPurchase {
public:
    static constexpr float CallbackSeconds = 1.0f;
    static constexpr float RelayRetrySeconds = 15.0f;

    explicit InAppPurchasePC(NexluminaConn& connection);
    ~InAppPurchasePC() override;

    void ShowBuyCredit(float amount, const String& text1, const String& text2) override;
    void Tick(float frameTime) override;

    // The answers whose relay has not succeeded yet: under way, or failed and waiting.
    std::size_t PendingRelays() const { return relays_.size(); }

private:
    struct Relay {
        InAppPurchasePC* owner;
        SteamMicroTxnAuthorization answer;
        bool inFlight = false;
        float retryIn = 0.0f;
    };
    class Listener final : public SteamMicroTxnListener {
    public:
        explicit Listener(InAppPurchasePC& owner) : owner_(owner) {}
        void OnMicroTxnAuthorization(const SteamMicroTxnAuthorization& answer) override;

    private:
        InAppPurchasePC& owner_;
    };

    void OnMicroTxnAuthorizationResponse(const SteamMicroTxnAuthorization& answer);
    void Send(Relay& relay);
    void TickRetries(float frameTime);
    void Forget(const Relay* relay);
    static void OnRelayDone(void* relay);
    static void OnRelayFailed(MethodCallException* error, void* relay);

    float callbackTimer_ = 0.0f;
    Listener listener_{*this};
    std::vector<std::unique_ptr<Relay>> relays_;
};

} // namespace NexluminaBootStrapper
