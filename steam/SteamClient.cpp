#include "steam/SteamClient.h"

namespace NexluminaBootStrapper {
namespace {

// There is no Steam client for this platform: nothing initialises, nothing runs and no answer
// ever arrives.
class AbsentSteamClient final : public SteamClient {
public:
    bool Initialize() override { return false; }
    bool IsInitialized() const override { return false; }
    bool IsRunning() override { return false; }
    void RunCallbacks() override {}
    void AddMicroTxnListener(SteamMicroTxnListener&) override {}
    void RemoveMicroTxnListener(SteamMicroTxnListener&) override {}
    uint64_t GetUserId() override { return 0; }
    std::string GetPersonaName() override { return std::string(); }
};

constinit Os::NeverDestroyed<AbsentSteamClient> absentClient;
constinit Os::InstalledService<SteamClient> installed{absentClient.value};

} // namespace

SteamClient& CurrentSteamClient()
{
    return installed.Get();
}

SteamClient* ExchangeSteamClient(SteamClient* client)
{
    return installed.Exchange(client);
}

} // namespace NexluminaBootStrapper
