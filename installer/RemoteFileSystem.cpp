/*
 * Judges what the install folder holds and passes the main thread's frames on to the download
 * ticker and the platform requests. Tick only signals the ticker's thread and, while signed in
 * without allowed versions, repeats the info object's request. CheckFileState and
 * HasInstalledVersion trust the records on disk only when no cache check is pending or has failed,
 * while ChoosePatch goes by the digest of the installed file itself.
 */
#include "installer/RemoteFileSystem.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "files/LocalFileManager.h"
#include "installer/DownloadTickThread.h"
#include "installer/LocalFileDigest.h"
#include "installer/RemoteFileDownloadManager.h"
#include "installer/RemoteFileSystemInfo.h"

#include <limits>

namespace NexluminaBootStrapper {

RemoteFileSystem::RemoteFileSystem(InstallerHost* host, WebClientFactory* downloadClients)
    : info_(std::make_unique<RemoteFileSystemInfo>(host)),
      downloads_(std::make_unique<RemoteFileDownloadManager>(this, downloadClients)),
      lastRequestSeconds_(-std::numeric_limits<double>::infinity()),
      ticker_(std::make_unique<DownloadTickThread>(*downloads_))
{
}

// Defined here because the unique_ptr members need their complete types to be destroyed, and the
// header only forward-declares them.
RemoteFileSystem::~RemoteFileSystem() = default;

bool RemoteFileSystem::IsReady() const
{
    return info_->IsReady();
}

void RemoteFileSystem::SetLoginState(bool loggedIn)
{
    DebugLog("RemoteFileSystemInfo::SetLoginState %d", loggedIn ? 1 : 0);
    loggedIn_ = loggedIn;
    if (!info_->IsReady()) {
        info_->Initialize();
    }
}

void RemoteFileSystem::SetLocalPath(const String& path)
{
    localPath_ = path;
    cacheCheck_.FinishOwed(path);
}

void RemoteFileSystem::Tick()
{
    ticker_->RequestTick();
    if (loggedIn_ && !info_->HasAllowedVersions() && GetTimeSeconds() - lastRequestSeconds_ > RerequestSeconds) {
        // Stamped before the request, so a request that brings no versions is also spaced out: one
        // sent at 10.0 s is repeated by the first tick after 17.0 s.
        lastRequestSeconds_ = GetTimeSeconds();
        info_->Initialize();
    }
}

void RemoteFileSystem::VerifyCache()
{
    DebugLog("RemoteFileSystem::VerifyCache");
    cacheCheck_.Ask(localPath_);
}

int32_t RemoteFileSystem::CheckFileState(const String& fileName)
{
    DownloadItem item;
    if (!info_->FindFile(fileName, item)) {
        return 2;
    }
    // What the check has not yet walked past, or could not remove, is no record of anything.
    if (IsVerifyingCache() || cacheCheck_.HasFailed()) {
        return 0;
    }
    // Under the name the table gave the file: a name that differs only in letter case is that file.
    const String path = localPath_ + item.FileName;
    const int32_t size = LocalFileManager::GetFileSize(path);
    // The size is compared first, which spares reading the record of a missing or partial file.
    // The content is not hashed here: the recorded MD5 stands for it.
    if (size < 0 || size != item.FileSize) {
        return 0;
    }
    String recorded;
    if (!LocalFileManager::ReadTextFile(recorded, path + u".INFO") || recorded != item.MD5) {
        return 0;
    }
    return 1;
}

void RemoteFileSystem::ChoosePatch(DownloadItem& item, LocalFileDigest& installed)
{
    if (item.bPatchChecked) {
        return;
    }
    // Set before the search, so that finding no patch is final for this item too.
    item.bPatchChecked = true;
    item.bUsePatch = false;
    if (item.PatchInfos.IsEmpty() || installed.Size() < 0 || installed.Text().IsEmpty()) {
        return;
    }
    // The first match wins: with bases A, B, B and an installed B, PatchIndex becomes 1.
    for (uint32_t i = 0; i < item.PatchInfos.Count(); ++i) {
        if (item.PatchInfos[i].PrePatchMD5 == installed.Text()) {
            item.bUsePatch = true;
            item.PatchIndex = static_cast<int32_t>(i);
            return;
        }
    }
}

bool RemoteFileSystem::HasInstalledVersion() const
{
    if (IsVerifyingCache() || cacheCheck_.HasFailed()) {
        return false;
    }
    String text;
    LocalFileManager::ReadTextFile(text, localPath_ + u"INSTALLEDVERV2");
    return text.Length() > 1;
}

} // namespace NexluminaBootStrapper
