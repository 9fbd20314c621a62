#pragma once

#include "base/String.h"

#include <memory>

namespace NexluminaBootStrapper {

class NexluminaConn;
class ThirdPartyBillingRequested;

// The connection's purchase object: the base does nothing with the frames and the billing
// requests it is handed. Main thread only.
class InAppPurchase {
public:
    explicit InAppPurchase(NexluminaConn& connection) : connection_(connection) {}
    InAppPurchase(const InAppPurchase&) = delete;
    InAppPurchase& operator=(const InAppPurchase&) = delete;
    virtual ~InAppPurchase() = default;

    // The page's offer to buy credit, the amount truncated toward zero.
    virtual void ShowBuyCredit(float amount, const String& text1, const String& text2) = 0;
    virtual void Tick(float) {}
    // Every "ThirdPartyBillingRequested" event, as its record; the record stays the caller's.
    virtual void OnThirdPartyBillingRequested(ThirdPartyBillingRequested*) {}

protected:
    NexluminaConn& connection_;
};

std::unique_ptr<InAppPurchase> CreateInAppPurchase(NexluminaConn& connection);

} // namespace NexluminaBootStrapper
