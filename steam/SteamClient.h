#pragma once

#include "platform/ReplaceableService.h"

#include <cstdint>
#include <string>

namespace NexluminaBootStrapper {

// The Steam client's answer to a microtransaction the user was asked to authorise.
struct SteamMicroTxnAuthorization {
    uint32_t appId = 0;
    uint64_t orderId = 0;
    bool authorized = false;
};

// Receives the authorisation answers that SteamClient::RunCallbacks delivers.
class SteamMicroTxnListener {
public:
    virtual void OnMicroTxnAuthorization(const SteamMicroTxnAuthorization& answer) = 0;

protected:
    ~SteamMicroTxnListener() = default;
};

// What the launcher asks of the Steam client it runs under. Main thread only.
class SteamClient {
public:
    virtual ~SteamClient() = default;

    // Once at start-up: connects to the Steam client; true when one is there to talk to.
    virtual bool Initialize() = 0;
    // Whether the last Initialize succeeded.
    virtual bool IsInitialized() const = 0;
    // Whether the Steam client program is running now.
    virtual bool IsRunning() = 0;
    // Hands every answer that arrived since the last call to the listeners, in arrival order, on
    // the calling thread.
    virtual void RunCallbacks() = 0;
    // A listener stays registered until removed; it must be removed before it is destroyed.
    virtual void AddMicroTxnListener(SteamMicroTxnListener& listener) = 0;
    virtual void RemoveMicroTxnListener(SteamMicroTxnListener& listener) = 0;
    // The signed-in Steam user's 64-bit id.
    virtual uint64_t GetUserId() = 0;
    // The user's persona name as UTF-8 text.
    virtual std::string GetPersonaName() = 0;
};

// The client in use: the shipped one, which finds no Steam client on this platform, unless a test
// installed another.
SteamClient& CurrentSteamClient();
SteamClient* ExchangeSteamClient(SteamClient* client);

using ScopedSteamClient = Os::ScopedOverride<SteamClient, ExchangeSteamClient>;

} // namespace NexluminaBootStrapper
