#include "steam/FakeSteamClient.h"

#include <algorithm>
#include <utility>

namespace NexluminaBootStrapper {

bool FakeSteamClient::Initialize()
{
    ++initializeCalls_;
    initialized_ = present_;
    return initialized_;
}

void FakeSteamClient::RunCallbacks()
{
    ++runCallbacksCalls_;
    // Answers queued while these are delivered wait for the next call.
    const std::vector<SteamMicroTxnAuthorization> answers = std::exchange(pending_, {});
    for (const SteamMicroTxnAuthorization& answer : answers) {
        // A copy, so a listener may remove itself or another while it is called.
        const std::vector<SteamMicroTxnListener*> listeners = listeners_;
        for (SteamMicroTxnListener* listener : listeners) {
            if (std::ranges::find(listeners_, listener) != listeners_.end()) {
                listener->OnMicroTxnAuthorization(answer);
            }
        }
    }
}

void FakeSteamClient::AddMicroTxnListener(SteamMicroTxnListener& listener)
{
    listeners_.push_back(&listener);
}

void FakeSteamClient::RemoveMicroTxnListener(SteamMicroTxnListener& listener)
{
    std::erase(listeners_, &listener);
}

void FakeSteamClient::SetUser(uint64_t id, std::string personaName)
{
    userId_ = id;
    personaName_ = std::move(personaName);
}

void FakeSteamClient::QueueMicroTxnAuthorization(const SteamMicroTxnAuthorization& answer)
{
    pending_.push_back(answer);
}

} // namespace NexluminaBootStrapper
