#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/Uuid.h"
#include "net/WebMethodCallbacks.h"
#include "records/PlatformAndVersionRecords.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// What the installer needs of the platform connection: who the game is, how the connection
// describes its platform, and the three asynchronous requests for the platform record and the
// allowed versions. The connection implements it over its proxies. Requests never throw: each
// ends later, on the main thread, in exactly one of its two callbacks; a record or list handed to
// a success callback lives only during the call.
class InstallerHost {
public:
    using PlatformCallback = void (*)(GamePlatform* platform, void* userData);
    using VersionListCallback = void (*)(Array<GameVersionData>* versions, void* userData);

    InstallerHost() = default;
    InstallerHost(const InstallerHost&) = delete;
    InstallerHost& operator=(const InstallerHost&) = delete;
    virtual ~InstallerHost() = default;

    virtual const Uuid& GetGameIdRef() const = 0;
    // "Windows", or "PCServer" while the connection is in a game session.
    virtual String BuildPlatformParams() const = 0;
    // True when the bootstrapper version is 0 or more.
    virtual bool IsBootStrapper() const = 0;
    virtual int32_t GetBootStrapperVersion() const = 0;

    // "GetPlatform" of "GamePlatforms"; the record is null when the result was no object.
    virtual void GetPlatformAsync(const Uuid& gameId, const String& platform, PlatformCallback onSuccess,
                                  WebMethodErrorCallback onError, void* userData) = 0;
    // "GetAllowedGameVersions" of "GameVersions".
    virtual void GetAllowedGameVersionsAsync(const Uuid& gameId, const String& platform,
                                             VersionListCallback onSuccess, WebMethodErrorCallback onError,
                                             void* userData) = 0;
    // "GetAllowedGameVersionsForBootStrapper" of "GameVersions".
    virtual void GetAllowedGameVersionsForBootStrapperAsync(const Uuid& gameId, const String& platform,
                                                            int32_t bootStrapperVersion,
                                                            VersionListCallback onSuccess,
                                                            WebMethodErrorCallback onError, void* userData) = 0;
};

} // namespace NexluminaBootStrapper
