/*
 * Asks the platform for its data and the allowed versions, keeps the replies, and turns entries of
 * the file table into download addresses. Initialize picks the request by the kind of host, and
 * the static callbacks find their object again through the user data pointer, so it must outlive
 * its pending requests. A success stores its data and may set the ready flag; a failure is only
 * logged and leaves the state as it was. One lock guards the version list and the file table with
 * its index.
 */
#include "installer/RemoteFileSystemInfo.h"

#include "base/CriticalSectionLock.h"
#include "base/DebugLog.h"
#include "base/Exception.h"
#include "base/TextConversion.h"
#include "installer/InstallerHost.h"

namespace NexluminaBootStrapper {
namespace {

RemoteFileSystemInfo& InfoOf(void* userData)
{
    return *static_cast<RemoteFileSystemInfo*>(userData);
}

String MessageOf(const MethodCallException* error)
{
    return error != nullptr ? error->GetMessage() : String();
}

// Major and minor joined by a dot, 3 and 12 giving "3.12": the form that GetRemoteURL compares
// with an item's FileVersionPath.
String VersionText(const GameVersionData& version)
{
    return IntToString(version.Version.Major) + u"." + IntToString(version.Version.Minor);
}

// The file's name on the server: a patch is asked for under the file name, a dot, the MD5 of the
// file it applies to and ".PATCH".
String RemoteName(const DownloadItem& item)
{
    if (item.bUsePatch) {
        // PatchIndex counts only while bUsePatch is set. For "a.pak" and a base MD5 of "0f3c" the
        // name becomes "a.pak.0f3c.PATCH", and RemoteFileName plays no part.
        const FilePatchInfo& patch = item.PatchInfos.At(static_cast<uint32_t>(item.PatchIndex));
        return item.FileName + u"." + patch.PrePatchMD5 + u".PATCH";
    }
    return item.RemoteFileName.IsEmpty() ? item.FileName : item.RemoteFileName;
}

} // namespace

RemoteFileSystemInfo::RemoteFileSystemInfo(InstallerHost* host) : host_(host) {}

void RemoteFileSystemInfo::Initialize()
{
    DebugLog("RemoteFileSystemInfo::Initialize");
    // Zeroed before the request goes out, so that a reply arriving during the call itself is still
    // counted.
    replyCount_ = 0;
    if (host_->IsBootStrapper()) {
        host_->GetPlatformAsync(host_->GetGameIdRef(), host_->BuildPlatformParams(),
                                OnGetLatestBootstrapperVersionSuccess, OnGetLatestBootstrapperVersionFailure, this);
    } else {
        host_->GetAllowedGameVersionsAsync(host_->GetGameIdRef(), host_->BuildPlatformParams(),
                                           OnGetAllowedGameVersionsSuccess, OnGetAllowedGameVersionsFailure, this);
    }
}

void RemoteFileSystemInfo::RequestBootstrapperVersions()
{
    if (!host_->IsBootStrapper()) {
        return;
    }
    host_->GetAllowedGameVersionsForBootStrapperAsync(host_->GetGameIdRef(), host_->BuildPlatformParams(),
                                                      host_->GetBootStrapperVersion(), OnGetAllowedGameVersionsSuccess,
                                                      OnGetAllowedGameVersionsFailure, this);
}

void RemoteFileSystemInfo::Reset()
{
    // Both flags fall before the new request, since its reply may raise them again. The version
    // list stays until a reply replaces it, and the file table is not touched.
    hasAllowedVersions_ = false;
    ready_ = false;
    Initialize();
}

Array<GameVersionData> RemoteFileSystemInfo::GetAllowedVersions() const
{
    const CriticalSectionLock hold(lock_);
    return versions_;
}

void RemoteFileSystemInfo::AddFile(DownloadItem item)
{
    const CriticalSectionLock hold(lock_);
    // Index and list change under one hold of the lock, so no reader that takes it sees a file in
    // one but not the other. Adding a name again appends a second list entry.
    fileIndex_.Set(item.FileName, item);
    fileTable_.Add(item);
}

void RemoteFileSystemInfo::ClearFileTable()
{
    const CriticalSectionLock hold(lock_);
    fileIndex_ = {};
    fileTable_.Clear();
}

bool RemoteFileSystemInfo::FindFile(const String& fileName, DownloadItem& out) const
{
    const CriticalSectionLock hold(lock_);
    const DownloadItem* found = fileIndex_.Find(fileName);
    if (found == nullptr) {
        return false;
    }
    // Copied while the lock is held, because the pointer leads into the index, which another
    // thread could change afterwards. When the name is missing, out keeps its old value.
    out = *found;
    return true;
}

String RemoteFileSystemInfo::GetRemoteURL(const DownloadItem& item) const
{
    const CriticalSectionLock hold(lock_);
    for (const GameVersionData& version : versions_) {
        // The first version with the item's version text supplies the address. StorageUrl and the
        // name are joined as they are, so any separator must already end StorageUrl. Without a
        // match the plain file name comes back, even for a patch.
        if (VersionText(version) == item.FileVersionPath) {
            return version.StorageUrl + RemoteName(item);
        }
    }
    return item.FileName;
}

void RemoteFileSystemInfo::OnGetLatestBootstrapperVersionSuccess(GamePlatform* platform, void* userData)
{
    DebugLog("NX_GetLatestBootstrapperVersionSuccess");
    // A null platform counts as no reply: neither the count nor the ready flag moves.
    if (platform == nullptr) {
        return;
    }
    RemoteFileSystemInfo& info = InfoOf(userData);
    info.platform_ = *platform;
    ++info.replyCount_;
    info.ready_ = true;
}

void RemoteFileSystemInfo::OnGetLatestBootstrapperVersionFailure(MethodCallException* error, void* userData)
{
    static_cast<void>(userData);
    DebugLog("NX_GetLatestBootstrapperVersionFailure: %s", WideToAnsi(MessageOf(error).CStr()).Get());
}

void RemoteFileSystemInfo::OnGetAllowedGameVersionsSuccess(Array<GameVersionData>* versions, void* userData)
{
    DebugLog("On_GetAllowedGameVersionsForBootStrapperSuccess");
    RemoteFileSystemInfo& info = InfoOf(userData);
    const Array<GameVersionData> none;
    // A null list is treated as an empty one: it replaces the stored versions and counts as a
    // reply, but leaves no allowed versions, so a signed-in RemoteFileSystem keeps asking.
    const Array<GameVersionData>& given = versions != nullptr ? *versions : none;
    {
        const CriticalSectionLock hold(info.lock_);
        info.versions_ = given;
    }
    info.hasAllowedVersions_ = given.Count() > 0;
    ++info.replyCount_;
    // Any other host is ready after this one reply, even an empty one. For a bootstrapper this
    // sets the flag only as the second reply since Initialize, for example after the platform's;
    // as the first it leaves the flag as it stands.
    if (!info.host_->IsBootStrapper() || info.replyCount_ == 2) {
        info.ready_ = true;
    }
}

void RemoteFileSystemInfo::OnGetAllowedGameVersionsFailure(MethodCallException* error, void* userData)
{
    static_cast<void>(userData);
    DebugLog("On_GetAllowedGameVersionsForBootStrapperFailure %s", WideToAnsi(MessageOf(error).CStr()).Get());
}

} // namespace NexluminaBootStrapper
