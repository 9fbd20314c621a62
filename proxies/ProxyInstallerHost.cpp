#include "proxies/ProxyInstallerHost.h"

#include "proxies/GamePlatforms.h"
#include "proxies/GameVersions.h"

namespace NexluminaBootStrapper {

ProxyInstallerHost::ProxyInstallerHost(GamePlatforms& platforms, GameVersions& versions, const Uuid& gameId,
                                       const Uuid& gameSessionId, int32_t bootStrapperVersion)
    : platforms_(platforms), versions_(versions), gameId_(gameId), gameSessionId_(gameSessionId),
      bootStrapperVersion_(bootStrapperVersion)
{
}

String ProxyInstallerHost::BuildPlatformParams() const
{
    return String(gameSessionId_ == Uuid() ? u"Windows" : u"PCServer");
}

void ProxyInstallerHost::GetPlatformAsync(const Uuid& gameId, const String& platform, PlatformCallback onSuccess,
                                          WebMethodErrorCallback onError, void* userData)
{
    platforms_.GetPlatformAsync(&gameId, platform, onSuccess, onError, userData);
}

void ProxyInstallerHost::GetAllowedGameVersionsAsync(const Uuid& gameId, const String& platform,
                                                     VersionListCallback onSuccess, WebMethodErrorCallback onError,
                                                     void* userData)
{
    versions_.GetAllowedGameVersionsAsync(&gameId, platform, onSuccess, onError, userData);
}

void ProxyInstallerHost::GetAllowedGameVersionsForBootStrapperAsync(const Uuid& gameId, const String& platform,
                                                                    int32_t bootStrapperVersion,
                                                                    VersionListCallback onSuccess,
                                                                    WebMethodErrorCallback onError, void* userData)
{
    versions_.GetAllowedGameVersionsForBootStrapperAsync(&gameId, platform, bootStrapperVersion, onSuccess, onError,
                                                         userData);
}

} // namespace NexluminaBootStrapper
