#pragma once

#include "base/TextConversion.h"
#include "installer/RemoteFileDownloadManager.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/ScriptedInstallerHost.h"
#include "tests/support/HangLimit.h"

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

namespace NexluminaBootStrapper::Testing {

inline GameVersionData AllowedVersion(int32_t major, int32_t minor, const String& storageUrl,
                                      const String& updateGuid)
{
    GameVersionData version;
    version.Version.Major = major;
    version.Version.Minor = minor;
    version.StorageUrl = storageUrl;
    version.UpdateGuid = updateGuid;
    return version;
}

// Ticks the file system as the frames do until its cache check has ended; false when the hang
// limit passed first.
inline bool TicksUntilChecked(RemoteFileSystem& fileSystem)
{
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (fileSystem.IsVerifyingCache()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        fileSystem.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The real remote file system, download manager and installer over an install folder, with the
// installer host double answering the platform and version requests as the launcher's calls
// would bring them; downloads through the factory (none: WebClientBSD). Driven by the caller's
// thread as the launcher's frames drive it.
class InstallerRun {
public:
    static bool IsEnd(int32_t state)
    {
        return state == RemoteFileSystemInstaller::Complete || state == RemoteFileSystemInstaller::Cancelled ||
               state == RemoteFileSystemInstaller::Stopped;
    }

    explicit InstallerRun(const String& folder, WebClientFactory* clients = nullptr) : fileSystem_(&host_, clients)
    {
        fileSystem_.SetLocalPath(folder);
        fileSystem_.GetInfo()->Initialize();
        GamePlatform platform;
        host_.SucceedPlatform(&platform);
    }

    // The versions the web service allows, first the one to install.
    void Allow(const Array<GameVersionData>& versions)
    {
        fileSystem_.GetInfo()->RequestBootstrapperVersions();
        host_.SucceedVersions("GetAllowedGameVersionsForBootStrapper", versions);
    }
    void Allow(const GameVersionData& version)
    {
        Array<GameVersionData> versions;
        versions.Add(version);
        Allow(versions);
    }

    // Failed files are asked for again within milliseconds rather than seconds, for installs
    // against a real server on the real clock.
    void RetrySoon() { fileSystem_.GetDownloadManager()->SetRetrySchedule({0.001, 0.03}); }

    void Tick()
    {
        fileSystem_.Tick();
        installer_.Tick();
    }
    // Ticks, a millisecond apart, until the condition holds; false when the limit passed first.
    bool TickUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = hangLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Ticks as TickUntil does while only the frames move the clock, and only while a retry waits
    // for it: at once to within a second of the retry's time, as its count down shows it, then by
    // a twentieth of a second a frame; each frame ticks the downloads after, as their list thread
    // does after its pauses. No time passes while a request is in flight, so a pause is the
    // schedule's from the request that failed, a retry is sent in the frame it comes due in, and
    // pauses of minutes pass in a few hundred frames, however slowly the machine runs the threads.
    bool TickUntilWhileTimePasses(ManualTime& time, const std::function<bool()>& condition)
    {
        const ManualTime::OnlyAdvanceMovesIt held(time);
        RemoteFileDownloadManager& manager = *fileSystem_.GetDownloadManager();
        return TickUntil([&] {
            time.Advance(TimeToPass(manager.GetRetryStatusText()));
            manager.Tick();
            return condition();
        });
    }
    // From DownloadLastestRevision to Complete, Cancelled or Stopped; the state it ended in.
    int32_t Install(std::chrono::milliseconds limit = hangLimit)
    {
        installer_.DownloadLastestRevision();
        TickUntil([&] { return IsEnd(installer_.GetState()); }, limit);
        return installer_.GetState();
    }

    ScriptedInstallerHost& Host() { return host_; }
    RemoteFileSystem& FileSystem() { return fileSystem_; }
    RemoteFileSystemInstaller& Installer() { return installer_; }

private:
    // What a frame moves the clock on by, given the retry status: "in <n> s" means more than n - 1
    // seconds are left.
    static double TimeToPass(const String& retryStatus)
    {
        static const std::regex countdown(R"( in ([0-9]+) s \(attempt [0-9]+ of [0-9]+\))");
        const std::string status = WideToAnsi(retryStatus.CStr()).Get();
        std::smatch found;
        if (!std::regex_search(status, found, countdown)) {
            return 0.0;
        }
        const double seconds = std::stod(found[1].str());
        return seconds > 1.0 ? seconds - 1.0 : 0.05;
    }

    ScriptedInstallerHost host_;
    RemoteFileSystem fileSystem_;
    RemoteFileSystemInstaller installer_{&fileSystem_};
};

} // namespace NexluminaBootStrapper::Testing
