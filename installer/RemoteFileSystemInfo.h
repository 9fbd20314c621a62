#pragma once

#include "base/Array.h"
#include "base/HashedMap.h"
#include "base/Mutex.h"
#include "base/String.h"
#include "installer/DownloadItem.h"
#include "installer/FileNameHash.h"
#include "records/PlatformAndVersionRecords.h"

#include <atomic>
#include <cstdint>

namespace NexluminaBootStrapper {

class InstallerHost;
class MethodCallException;

// The installer's store of what the web service said (the game's platform record and the versions
// this user may install) and of the file table, one item per file in the order of adding with a
// lookup by name. The lookup and the version table are locked: the download thread reads them.
class RemoteFileSystemInfo {
public:
    explicit RemoteFileSystemInfo(InstallerHost* host);
    RemoteFileSystemInfo(const RemoteFileSystemInfo&) = delete;
    RemoteFileSystemInfo& operator=(const RemoteFileSystemInfo&) = delete;

    // Asks for the platform record in bootstrapper mode, else for the allowed versions.
    void Initialize();
    // Asks for the bootstrapper's allowed versions; nothing outside bootstrapper mode.
    void RequestBootstrapperVersions();
    // Clears both flags and asks again; the tables and the record stay until replies replace them.
    void Reset();

    bool IsReady() const { return ready_.load(); }
    bool HasAllowedVersions() const { return hasAllowedVersions_.load(); }
    Array<GameVersionData> GetAllowedVersions() const;
    GamePlatform* GetGamePlatform() { return &platform_; }

    const Array<DownloadItem>& GetFileTable() const { return fileTable_; }
    // A name already present is replaced in the lookup; the table keeps both.
    void AddFile(DownloadItem item);
    // Forgets every item: a new install lists its files afresh.
    void ClearFileTable();
    // A copy of the item; false, with out untouched, when the name is not in the table.
    bool FindFile(const String& fileName, DownloadItem& out) const;
    // The storage URL of the first allowed version whose "major.minor" is the item's version path,
    // followed by the patch's, the server's or the file's own name; the bare name when no version
    // matches.
    String GetRemoteURL(const DownloadItem& item) const;

    // The web requests' callbacks; the user data is the info object.
    static void OnGetLatestBootstrapperVersionSuccess(GamePlatform* platform, void* userData);
    static void OnGetLatestBootstrapperVersionFailure(MethodCallException* error, void* userData);
    static void OnGetAllowedGameVersionsSuccess(Array<GameVersionData>* versions, void* userData);
    static void OnGetAllowedGameVersionsFailure(MethodCallException* error, void* userData);

private:
    Array<DownloadItem> fileTable_;
    // Keyed by the table's names, which its server chooses and the table compares without case.
    FileNameMap<DownloadItem> fileIndex_;
    InstallerHost* host_;
    Array<GameVersionData> versions_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> hasAllowedVersions_{false};
    mutable Mutex lock_;
    // Successful replies since the last Initialize.
    int32_t replyCount_ = 0;
    GamePlatform platform_;
};

} // namespace NexluminaBootStrapper
