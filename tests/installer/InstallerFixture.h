#pragma once

#include "installer/RemoteFileDownloadManager.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/ScriptedInstallerHost.h"
#include "tests/installer/ScriptedVersion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NexluminaBootStrapper::Testing {

// A remote file system over an install folder of its own, ready, with version 1.0 allowed at
// the given storage URL; its download clients come from the factory given.
class InstallerFixture {
public:
    InstallerFixture(WebClientFactory* clients, const std::string& storageUrl)
        : fileSystem_(std::make_unique<RemoteFileSystem>(&host_, clients))
    {
        fileSystem_->SetLocalPath(folder_.Text());
        RemoteFileSystemInfo& info = *fileSystem_->GetInfo();
        info.Initialize();
        GamePlatform platform;
        host_.SucceedPlatform(&platform);
        info.RequestBootstrapperVersions();
        GameVersionData version;
        version.Version.Major = 1;
        version.Version.Minor = 0;
        version.StorageUrl = String(storageUrl.c_str());
        Array<GameVersionData> versions;
        versions.Add(version);
        host_.SucceedVersions("GetAllowedGameVersionsForBootStrapper", versions);
    }

    // A file of the table with the content's size and MD5.
    DownloadItem List(const std::string& name, const Bytes& content, int32_t compressedSize = 0)
    {
        DownloadItem item = TableItem(name, content, compressedSize);
        fileSystem_->GetInfo()->AddFile(item);
        return item;
    }

    RemoteFileSystem& FileSystem() { return *fileSystem_; }
    RemoteFileDownloadManager& Manager() { return *fileSystem_->GetDownloadManager(); }
    // Ends the remote file system and its download manager as the launcher's exit does; the
    // folder stays.
    void Stop() { fileSystem_.reset(); }
    const InstallFolder& Folder() const { return folder_; }

private:
    ScriptedInstallerHost host_;
    InstallFolder folder_;
    std::unique_ptr<RemoteFileSystem> fileSystem_;
};

} // namespace NexluminaBootStrapper::Testing
