#pragma once

#include "base/String.h"
#include "installer/CacheVerifier.h"
#include "installer/DownloadItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace NexluminaBootStrapper {

class DownloadTickThread;
class InstallerHost;
class LocalFileDigest;
class RemoteFileDownloadManager;
class RemoteFileSystemInfo;
class WebClientFactory;

// The installer's anchor inside the platform connection: the install folder and the relaunch
// texts, the store of versions and files, the download manager with the thread that ticks it for
// the main thread's frames, and the login state that drives the repeated platform requests. Main
// thread only, but for IsVerifyingCache and CheckFileState; the cache check runs on a thread of its
// own.
class RemoteFileSystem {
public:
    // Seconds between two repeated requests while signed in without an allowed version.
    static constexpr double RerequestSeconds = 7.0;

    // The download manager makes its clients with the factory; none means WebClientBSD.
    explicit RemoteFileSystem(InstallerHost* host, WebClientFactory* downloadClients = nullptr);
    ~RemoteFileSystem();
    RemoteFileSystem(const RemoteFileSystem&) = delete;
    RemoteFileSystem& operator=(const RemoteFileSystem&) = delete;

    RemoteFileSystemInfo* GetInfo() { return info_.get(); }
    RemoteFileDownloadManager* GetDownloadManager() { return downloads_.get(); }
    bool IsReady() const;

    // The install folder, ending with a separator: every installer path is it and a file name. A
    // cache check that the folder still owes (one cut short) starts again at once.
    void SetLocalPath(const String& path);
    String GetLocalPath() const { return localPath_; }
    void SetRelaunchFolder(const String& folder) { relaunchFolder_ = folder; }
    String GetRelaunchFolder() const { return relaunchFolder_; }
    void SetProcessName(const String& name) { processName_ = name; }
    String GetProcessName() const { return processName_; }
    void SetDefaultLauncherName(const String& name) { defaultLauncherName_ = name; }
    String GetDefaultLauncherName() const { return defaultLauncherName_; }

    // Asks again for what the info object lacks while it is not ready.
    void SetLoginState(bool loggedIn);
    // Has the download manager ticked off this thread, without waiting for it; while signed in
    // without an allowed version, asks again every 7 s.
    void Tick();
    // Deletes the verification records (INSTALLEDVERV2, Versions.blob, every ".INFO" below the
    // folder), so that the next install checks every file again: on a thread of its own, which
    // this call only starts (CacheVerifier). From the call until the check has ended IsVerifyingCache
    // holds, and meanwhile no version counts as installed and no file as verified; nor afterwards
    // when the check could not remove what it must (CacheCheckFailure), until a check ends well. A
    // call while a check runs has another check follow it.
    void VerifyCache();
    // A cache check asked for, or owed by the folder, has not ended yet; on any thread.
    bool IsVerifyingCache() const { return cacheCheck_.IsRunning(); }
    // The checks asked for so far; read before IsVerifyingCache, an unchanged count while none
    // runs says that no check came in between. On any thread.
    uint64_t CacheChecksAsked() const { return cacheCheck_.AskedCount(); }
    // Why the last check that ended could not finish; empty when it did.
    String CacheCheckFailure() const { return cacheCheck_.Failure(); }
    // The check again, when the last one could not finish and none runs.
    void FinishFailedCacheCheck() { cacheCheck_.AskAgainIfFailed(localPath_); }
    // Writes INSTALLEDVERV2 with write unless a check was asked for since CacheChecksAsked gave
    // seen: write's result, or nothing when one was (that check has not seen what the record
    // would claim). On any thread.
    std::optional<bool> WriteVersionUnlessCacheChecked(uint64_t seen, const std::function<bool()>& write)
    {
        return cacheCheck_.WriteVersionUnlessAskedSince(seen, write);
    }
    // 2: not in the file table; 1: present, under the table's name for it, with the listed size
    // and a ".INFO" of the listed MD5, while no cache check runs or is owed; 0: otherwise.
    int32_t CheckFileState(const String& fileName);
    // Once per item: a patch applies when the installed file's MD5, read from the file itself
    // through the digest that the caller's check of the file shares, is the patch's base.
    void ChoosePatch(DownloadItem& item, LocalFileDigest& installed);
    // INSTALLEDVERV2 holds more than one character, and no cache check runs or is owed.
    bool HasInstalledVersion() const;

private:
    std::unique_ptr<RemoteFileSystemInfo> info_;
    std::unique_ptr<RemoteFileDownloadManager> downloads_;
    String localPath_;
    String relaunchFolder_;
    String processName_;
    String defaultLauncherName_;
    bool loggedIn_ = false;
    // Far in the past, so that the first tick after a login asks at once whatever the clock's origin.
    double lastRequestSeconds_;
    // Last but one, so that it ends before all above: a tick reads the manager, the info and the
    // install folder.
    std::unique_ptr<DownloadTickThread> ticker_;
    // Last: its end stops the check before anything else goes.
    CacheVerifier cacheCheck_;
};

} // namespace NexluminaBootStrapper
