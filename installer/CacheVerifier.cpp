#include "installer/CacheVerifier.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"

#include <sys/stat.h>

#include <utility>

namespace NexluminaBootStrapper {

void CacheVerifier::Ask(const String& folder)
{
    const std::lock_guard hold(lock_);
    asked_ = folder;
    running_ = true;
    if (threadRuns_) {
        return;
    }
    threadRuns_ = true;
    // The thread before has let go of the lock for good: it is ending, if not ended.
    thread_ = std::make_unique<FileWorkThread>([this](const FileWorkThread::Stopped& stopped) { Run(stopped); });
    thread_->Start();
}

void CacheVerifier::FinishOwed(const String& folder)
{
    if (LocalFileManager::GetFileSize(folder + MarkName) >= 0) {
        DebugLog("RemoteFileSystem::VerifyCache: a check of %s was cut short; it runs again",
                 WideToAnsi(folder.CStr()).Get());
        Ask(folder);
    }
}

void CacheVerifier::Run(const FileWorkThread::Stopped& stopped)
{
    std::unique_lock hold(lock_);
    // Also once stopped: each check asked for writes its mark and deletes the two records.
    while (asked_) {
        const String folder = *std::exchange(asked_, std::nullopt);
        hold.unlock();
        Check(folder, stopped);
        hold.lock();
    }
    threadRuns_ = false;
    running_ = false;
}

void CacheVerifier::Check(const String& folder, const FileWorkThread::Stopped& stopped)
{
    struct stat status {};
    // A folder that is not there holds nothing to check, and is not made for the mark.
    if (::stat(ToSystemPath(folder).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        DebugLog("RemoteFileSystem::VerifyCache Done");
        return;
    }
    const String mark = folder + MarkName;
    // On the disk before the first record goes: from here on the check is owed until it has ended.
    if (!LocalFileManager::ReplaceFile(mark, nullptr, 0, Durability::ContentAndName)) {
        DebugLog("RemoteFileSystem::VerifyCache: cannot write %s", WideToAnsi(mark.CStr()).Get());
    }
    LocalFileManager::DeleteFile(folder + u"INSTALLEDVERV2", false);
    LocalFileManager::DeleteFile(folder + u"Versions.blob", false);
    RecursivelyRemoveFilesByExtension(WideToAnsi(folder.CStr()).Get(), ".INFO", "\\", stopped);
    if (stopped()) {
        return;
    }
    // The deletions are on the disk before the mark says that nothing is owed.
    if (LocalFileManager::SyncFileSystemOf(folder)) {
        LocalFileManager::DeleteFile(mark, false);
    }
    DebugLog("RemoteFileSystem::VerifyCache Done");
}

} // namespace NexluminaBootStrapper
