#pragma once

#include "steam/SteamClient.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NexluminaBootStrapper {

// Test double of the Steam client: its answers are set by the test, authorisation answers wait
// until the next RunCallbacks, and the calls are counted. Install it with ScopedSteamClient.
class FakeSteamClient final : public SteamClient {
public:
    bool Initialize() override;
    bool IsInitialized() const override { return initialized_; }
    bool IsRunning() override { return running_; }
    void RunCallbacks() override;
    void AddMicroTxnListener(SteamMicroTxnListener& listener) override;
    void RemoveMicroTxnListener(SteamMicroTxnListener& listener) override;
    uint64_t GetUserId() override { return userId_; }
    std::string GetPersonaName() override { return personaName_; }

    // A present client (the default) initialises; an absent one does not, like the shipped one.
    void SetPresent(bool present) { present_ = present; }
    // Running is true by default.
    void SetRunning(bool running) { running_ = running; }
    void SetUser(uint64_t id, std::string personaName);
    // Delivered by the next RunCallbacks.
    void QueueMicroTxnAuthorization(const SteamMicroTxnAuthorization& answer);

    int InitializeCalls() const { return initializeCalls_; }
    int RunCallbacksCalls() const { return runCallbacksCalls_; }
    std::size_t ListenerCount() const { return listeners_.size(); }

private:
    bool present_ = true;
    bool initialized_ = false;
    bool running_ = true;
    uint64_t userId_ = 0;
    std::string personaName_;
    std::vector<SteamMicroTxnAuthorization> pending_;
    std::vector<SteamMicroTxnListener*> listeners_;
    int initializeCalls_ = 0;
    int runCallbacksCalls_ = 0;
};

} // namespace NexluminaBootStrapper
