/*
 * Writes and reads the small files that tell what the install folder holds, and builds the paths
 * of the programs to launch. Writes go through LocalFileManager::ReplaceFile and report failure as
 * false. The version record, the primary binary marker and the blob are made from the installer's
 * current target and file table, so those must be filled in first. A read that finds nothing
 * usable gives an empty string.
 */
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

#include <cerrno>

// The install folder's records of what is installed, and the paths the launcher asks for.
namespace NexluminaBootStrapper {

String RemoteFileSystemInstaller::GetInstallFilePath(const String& fileName) const
{
    // No separator is put in between, so the local path has to end with its own.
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

bool RemoteFileSystemInstaller::WriteInstalledVersion() const
{
    // With version text 3.12 and GUID abc the record reads 3.12|abc.
    return ClearInstalledVersion(versionText_ + u"|" + target_.UpdateGuid);
}

bool RemoteFileSystemInstaller::ClearInstalledVersion(const String& text) const
{
    // The text is written as given: an empty one leaves the folder claiming no version.
    return LocalFileManager::ReplaceFile(GetInstallFilePath(String(u"INSTALLEDVERV2")), text,
                                         Durability::ContentAndName);
}

bool RemoteFileSystemInstaller::WritePrimaryBinaryMarker() const
{
    return LocalFileManager::ReplaceFile(GetInstallFilePath(String(u"PRIMARYBINARY")), primaryBinaryName_,
                                         Durability::ContentAndName);
}

String RemoteFileSystemInstaller::RecordFailure(const char16_t* name)
{
    // errno is read here, so this has to be called straight after the failed write, before another
    // call can change it.
    return LocalFailureText(u"write", String(name), errno);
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
    // A record's name stays inside the folder too, so it needs a test of its own: INSTALLEDVERV2
    // is refused as a program.
    if (IsSafeFileName(name) && !IsInstallerRecordName(name) && LocalFileManager::IsInsideFolder(folder, path)) {
        return path;
    }
    DebugLog("RemoteFileSystemInstaller: the primary binary %s is not a file of the install folder",
             WideToAnsi(PrintableName(name).CStr()).Get());
    return String();
}

bool RemoteFileSystemInstaller::WriteVersionsBlob() const
{
    const Array<uint8_t> blob =
        VersionsBlob::Build(versionText_, target_.StorageUrl, fileSystem_->GetInfo()->GetFileTable());
    return LocalFileManager::ReplaceFile(GetInstallFilePath(String(u"Versions.blob")), blob.Data(),
                                         static_cast<int32_t>(blob.Count()), Durability::ContentAndName);
}

bool RemoteFileSystemInstaller::WriteInfoFile(const String& fileName, const uint8_t* bytes, int32_t count) const
{
    Md5 digest;
    // A count of -1 would become 4294967295 in the cast, so a count below 1 feeds nothing in.
    if (count > 0) {
        digest.Update(bytes, static_cast<uint32_t>(count));
    }
    digest.Final();
    // Qualified because the member of the same name hides the free function.
    return NexluminaBootStrapper::WriteInfoFile(GetInstallFilePath(fileName), digest.ToHexString());
}

String RemoteFileSystemInstaller::StartRelaunch(bool withExtension) const
{
    // This only builds the path; as the extension is empty here, both values of withExtension give
    // the same one.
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
