#include "connection/InAppPurchasePC.h"

#include "base/DebugLog.h"
#include "base/Exception.h"
#include "base/TextConversion.h"
#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "proxies/UserTransactionsProxy.h"

#include <algorithm>

namespace NexluminaBootStrapper {

std::unique_ptr<InAppPurchase> CreateInAppPurchase(NexluminaConn& connection)
{
    return std::make_unique<InAppPurchasePC>(connection);
}

InAppPurchasePC::InAppPurchasePC(NexluminaConn& connection) : InAppPurchase(connection)
{
    CurrentSteamClient().AddMicroTxnListener(listener_);
}

InAppPurchasePC::~InAppPurchasePC()
{
    CurrentSteamClient().RemoveMicroTxnListener(listener_);
}

void InAppPurchasePC::ShowBuyCredit(float amount, const String& text1, const String& text2)
{
    if (Overlay* overlay = connection_.GetOverlay()) {
        overlay->ShowInAppPurchaseBuyCredit(static_cast<int32_t>(amount), text1, text2);
    }
}

void InAppPurchasePC::Tick(float frameTime)
{
    if (callbackTimer_ > CallbackSeconds) {
        callbackTimer_ = 0.0f;
        CurrentSteamClient().RunCallbacks();
    } else {
        callbackTimer_ += frameTime;
    }
    TickRetries(frameTime);
}

void InAppPurchasePC::Listener::OnMicroTxnAuthorization(const SteamMicroTxnAuthorization& answer)
{
    owner_.OnMicroTxnAuthorizationResponse(answer);
}

void InAppPurchasePC::OnMicroTxnAuthorizationResponse(const SteamMicroTxnAuthorization& answer)
{
    relays_.push_back(std::make_unique<Relay>(Relay{this, answer}));
    Send(*relays_.back());
}

void InAppPurchasePC::Send(Relay& relay)
{
    relay.inFlight = true;
    connection_.GetUserTransactionsProxy()->SteamPaymentsCallbackAsync(
        connection_.GetGameIdRef().ToString(), relay.answer.authorized, UInt64ToString(relay.answer.orderId),
        &OnRelayDone, &OnRelayFailed, &relay);
}

void InAppPurchasePC::TickRetries(float frameTime)
{
    for (const std::unique_ptr<Relay>& relay : relays_) {
        if (relay->inFlight) {
            continue;
        }
        relay->retryIn -= frameTime;
        if (relay->retryIn <= 0.0f) {
            Send(*relay);
        }
    }
}

void InAppPurchasePC::Forget(const Relay* relay)
{
    std::erase_if(relays_, [relay](const std::unique_ptr<Relay>& held) { return held.get() == relay; });
}

void InAppPurchasePC::OnRelayDone(void* relay)
{
    const auto* done = static_cast<Relay*>(relay);
    done->owner->Forget(done);
}

void InAppPurchasePC::OnRelayFailed(MethodCallException* error, void* relay)
{
    auto* failed = static_cast<Relay*>(relay);
    const std::string order = WideToAnsi(UInt64ToString(failed->answer.orderId).CStr()).Get();
    const std::string reason = error != nullptr ? WideToAnsi(error->GetMessage().CStr()).Get() : std::string();
    if (!failed->answer.authorized) {
        // A declined order takes no money: nothing is owed to the user.
        DebugLog("InAppPurchasePC: relaying the declined Steam order %s failed (%s)", order.c_str(), reason.c_str());
        failed->owner->Forget(failed);
        return;
    }
    DebugLog("InAppPurchasePC: relaying the authorised Steam order %s failed (%s); sending it again in %.0f s",
             order.c_str(), reason.c_str(), static_cast<double>(RelayRetrySeconds));
    failed->inFlight = false;
    failed->retryIn = RelayRetrySeconds;
}

} // namespace NexluminaBootStrapper
