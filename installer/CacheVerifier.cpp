#include "installer/CacheVerifier.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/StagedFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// The walk's path of a record below the folder as the install names it, relative to the folder;
// the folder itself as it is.
String NameBelow(const std::string& folder, const std::string& path)
{
    std::string_view name(path);
    if (name.starts_with(folder)) {
        name.remove_prefix(folder.size());
    }
    while (name.starts_with('\\') || name.starts_with('/')) {
        name.remove_prefix(1);
    }
    return String(std::string(name.empty() ? std::string_view(path) : name).c_str());
}

} // namespace

void CacheVerifier::Ask(const String& folder)
{
    const std::lock_guard hold(lock_);
    asked_ = folder;
    ++askedCount_;
    running_ = true;
    if (threadRuns_) {
        return;
    }
    threadRuns_ = true;
    // The thread before has let go of the lock for good: it is ending, if not ended.
    thread_ = std::make_unique<FileWorkThread>([this](const FileWorkThread::Stopped& stopped) { Run(stopped); });
    thread_->Start();
}

bool CacheVerifier::AskAgainIfFailed(const String& folder)
{
    if (!HasFailed() || IsRunning()) {
        return false;
    }
    DebugLog("RemoteFileSystem::VerifyCache: the last check of %s could not finish; it runs again",
             WideToAnsi(folder.CStr()).Get());
    Ask(folder);
    return true;
}

void CacheVerifier::FinishOwed(const String& folder)
{
    if (!AskAgainIfFailed(folder) && LocalFileManager::GetFileSize(folder + MarkName) >= 0) {
        DebugLog("RemoteFileSystem::VerifyCache: a check of %s was cut short; it runs again",
                 WideToAnsi(folder.CStr()).Get());
        Ask(folder);
    }
}

String CacheVerifier::Failure() const
{
    const std::lock_guard hold(lock_);
    return failure_;
}

std::optional<bool> CacheVerifier::WriteVersionUnlessAskedSince(uint64_t seen, const std::function<bool()>& write)
{
    const std::lock_guard hold(versionLock_);
    if (askedCount_.load() != seen) {
        return std::nullopt;
    }
    return write();
}

void CacheVerifier::Run(const FileWorkThread::Stopped& stopped)
{
    std::unique_lock hold(lock_);
    // Also once stopped: each check asked for writes its mark and deletes the two records.
    while (asked_) {
        const String folder = *std::exchange(asked_, std::nullopt);
        hold.unlock();
        String failure = Check(folder, stopped);
        hold.lock();
        // Before the check counts as ended: whoever sees it ended sees why it could not finish.
        failed_ = !failure.IsEmpty();
        failure_ = std::move(failure);
    }
    threadRuns_ = false;
    running_ = false;
}

String CacheVerifier::Check(const String& folder, const FileWorkThread::Stopped& stopped)
{
    String failure;
    const auto failed = [&failure](const char16_t* action, const String& name, int error) {
        const String text = String(u"the cache check ") + LocalFailureText(action, name, error);
        DebugLog("RemoteFileSystem::VerifyCache: %s", WideToAnsi(text.CStr()).Get());
        if (failure.IsEmpty()) {
            failure = text;
        }
    };
    struct stat status {};
    // A folder that is not there holds nothing to check, and is not made for the mark; one that
    // cannot be looked at may hold anything.
    const bool looked = ::stat(ToSystemPath(folder).c_str(), &status) == 0;
    if (!looked && errno != ENOENT && errno != ENOTDIR) {
        failed(u"list", folder, errno);
        return failure;
    }
    if (!looked || !S_ISDIR(status.st_mode)) {
        DebugLog("RemoteFileSystem::VerifyCache Done");
        return String();
    }
    const String mark = folder + MarkName;
    // On the disk before the first record goes: from here on the check is owed until it has ended.
    if (!LocalFileManager::ReplaceFile(mark, nullptr, 0, Durability::ContentAndName)) {
        failed(u"write", String(MarkName), errno);
    }
    {
        const std::lock_guard hold(versionLock_);
        if (!LocalFileManager::DeleteFile(folder + u"INSTALLEDVERV2", false)) {
            failed(u"remove", String(u"INSTALLEDVERV2"), errno);
        }
    }
    if (!LocalFileManager::DeleteFile(folder + u"Versions.blob", false)) {
        failed(u"remove", String(u"Versions.blob"), errno);
    }
    const std::string narrowFolder = WideToAnsi(folder.CStr()).Get();
    RecursivelyRemoveFilesByExtension(narrowFolder.c_str(), ".INFO", "\\", stopped,
                                      [&](const char* action, const std::string& path, int error) {
                                          failed(std::string_view(action) == "list" ? u"list" : u"remove",
                                                 NameBelow(narrowFolder, path), error);
                                      });
    // Cut short or not finished, the check stays owed: its mark stays.
    if (stopped() || !failure.IsEmpty()) {
        return failure;
    }
    // The deletions are on the disk before the mark says that nothing is owed.
    if (!LocalFileManager::SyncFileSystemOf(folder)) {
        failed(u"sync", folder, errno);
        return failure;
    }
    if (!LocalFileManager::DeleteFile(mark, false)) {
        failed(u"remove", String(MarkName), errno);
        return failure;
    }
    DebugLog("RemoteFileSystem::VerifyCache Done");
    return String();
}

} // namespace NexluminaBootStrapper
