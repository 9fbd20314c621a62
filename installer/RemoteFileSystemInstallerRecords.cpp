#include "base/DebugLog.h"
#include "base/Md5.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "installer/StagedFile.h"
#include "installer/VersionsBlob.h"
#include "installer/XmlTables.h"

// The install folder's records of what is installed, and the paths the launcher asks for.
namespace NexluminaBootStrapper {

String RemoteFileSystemInstaller::GetInstallFilePath(const String& fileName) const
{
    return fileSystem_->GetLocalPath() + fileName;
}

String RemoteFileSystemInstaller::GetExeExtension()
{
    // Programs of our own carry no extension on this platform.
    return String();
}

String RemoteFileSystemInstaller::ReadInstalledVersion() const
{
    String text;
    LocalFileManager::ReadTextFile(text, GetInstallFilePath(String(u"INSTALLEDVERV2")));
    return text;
}

void RemoteFileSystemInstaller::WriteInstalledVersion() const
{
    LocalFileManager::WriteFile(versionText_ + u"|" + target_.UpdateGuid, GetInstallFilePath(String(u"INSTALLEDVERV2")));
}

void RemoteFileSystemInstaller::ClearInstalledVersion(const String& text) const
{
    LocalFileManager::WriteFile(text, GetInstallFilePath(String(u"INSTALLEDVERV2")));
}

void RemoteFileSystemInstaller::WritePrimaryBinaryMarker() const
{
    LocalFileManager::WriteFile(primaryBinaryName_, GetInstallFilePath(String(u"PRIMARYBINARY")));
}

String RemoteFileSystemInstaller::ReadPrimaryBinaryPath() const
{
    return ReadPrimaryBinaryPathOf(fileSystem_);
}

String RemoteFileSystemInstaller::ReadPrimaryBinaryPathOf(RemoteFileSystem* fileSystem)
{
    String name;
    if (!LocalFileManager::ReadTextFile(name, fileSystem->GetLocalPath() + u"PRIMARYBINARY")) {
        return String();
    }
    return PrimaryBinaryPath(fileSystem->GetLocalPath(), name);
}

String RemoteFileSystemInstaller::PrimaryBinaryPath(const String& folder, const String& name)
{
    const String path = folder + name;
    if (IsSafeFileName(name) && !IsInstallerRecordName(name) && LocalFileManager::IsInsideFolder(folder, path)) {
        return path;
    }
    DebugLog("RemoteFileSystemInstaller: the primary binary %s is not a file of the install folder",
             WideToAnsi(PrintableName(name).CStr()).Get());
    return String();
}

void RemoteFileSystemInstaller::WriteVersionsBlob() const
{
    const Array<uint8_t> blob =
        VersionsBlob::Build(versionText_, target_.StorageUrl, fileSystem_->GetInfo()->GetFileTable());
    LocalFileManager::WriteByteArrayToFile(blob, GetInstallFilePath(String(u"Versions.blob")));
}

bool RemoteFileSystemInstaller::WriteInfoFile(const String& fileName, const uint8_t* bytes, int32_t count) const
{
    Md5 digest;
    if (count > 0) {
        digest.Update(bytes, static_cast<uint32_t>(count));
    }
    digest.Final();
    return NexluminaBootStrapper::WriteInfoFile(GetInstallFilePath(fileName), digest.ToHexString());
}

String RemoteFileSystemInstaller::StartRelaunch(bool withExtension) const
{
    return fileSystem_->GetRelaunchFolder() + fileSystem_->GetProcessName() +
           (withExtension ? GetExeExtension() : String());
}

String RemoteFileSystemInstaller::GetLauncherExePath() const
{
    return fileSystem_->GetProcessName() + GetExeExtension();
}

String RemoteFileSystemInstaller::GetDefaultLauncherPath(bool withExtension) const
{
    return fileSystem_->GetRelaunchFolder() + fileSystem_->GetDefaultLauncherName() +
           (withExtension ? GetExeExtension() : String());
}

} // namespace NexluminaBootStrapper
