#pragma once

#include "base/String.h"
#include "installer/InstallerHost.h"
#include "json/Uuid.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class GamePlatforms;
class GameVersions;

// The installer host over the platform and version proxies. Who the game is and which game
// session the connection is in are the connection's own values: the host reads them where the
// connection keeps them, so it always sees their current state.
class ProxyInstallerHost final : public InstallerHost {
public:
    ProxyInstallerHost(GamePlatforms& platforms, GameVersions& versions, const Uuid& gameId,
                       const Uuid& gameSessionId, int32_t bootStrapperVersion);

    const Uuid& GetGameIdRef() const override { return gameId_; }
    String BuildPlatformParams() const override;
    bool IsBootStrapper() const override { return bootStrapperVersion_ >= 0; }
    int32_t GetBootStrapperVersion() const override { return bootStrapperVersion_; }

    void GetPlatformAsync(const Uuid& gameId, const String& platform, PlatformCallback onSuccess,
                          WebMethodErrorCallback onError, void* userData) override;
    void GetAllowedGameVersionsAsync(const Uuid& gameId, const String& platform, VersionListCallback onSuccess,
                                     WebMethodErrorCallback onError, void* userData) override;
    void GetAllowedGameVersionsForBootStrapperAsync(const Uuid& gameId, const String& platform,
                                                    int32_t bootStrapperVersion, VersionListCallback onSuccess,
                                                    WebMethodErrorCallback onError, void* userData) override;

private:
    GamePlatforms& platforms_;
    GameVersions& versions_;
    const Uuid& gameId_;
    const Uuid& gameSessionId_;
    int32_t bootStrapperVersion_;
};

} // namespace NexluminaBootStrapper
