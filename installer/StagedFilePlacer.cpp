/*
 * Puts staged files in place on one background thread, in batches. Place queues a file and Run
 * swaps the whole queue out, so files that gather during one batch share the next. Each batch
 * syncs the contents, renames, syncs the folders, writes the records and only then calls the
 * placed callbacks; a file refused at one step is left out of the later ones. The queue, the
 * staged paths and the two flags are shared under lock_.
 */
#include "installer/StagedFilePlacer.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/ReplacedFileCloser.h"
#include "installer/StagedFile.h"
#include "platform/Clock.h"

#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>

namespace NexluminaBootStrapper {

StagedFilePlacer::StagedFilePlacer(Os::Alarm* done) : done_(done) {}

StagedFilePlacer::~StagedFilePlacer()
{
    {
        const std::lock_guard hold(lock_);
        // Run looks at this only once the queue is empty, so files already handed over are still
        // placed before the join returns.
        ending_ = true;
    }
    handedOver_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StagedFilePlacer::Place(const String& staged, const String& target, const String& md5, const char* caller,
                             const String& fileName, Placed placed)
{
    File file{staged, ToSystemPath(staged), target, md5, caller, fileName, std::move(placed), true, String()};
    {
        std::unique_lock hold(lock_);
        // Holds the caller back while the queue is full. The batch being placed does not count, as
        // it has left waiting_.
        taken_.wait(hold, [&] { return waiting_.size() < MaxWaiting; });
        // Has to come before the move below, which empties the file.
        staged_.insert(file.systemStaged);
        waiting_.push_back(std::move(file));
        // The thread starts with the first file, so a placer that is never used has none to join.
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    handedOver_.notify_one();
}

void StagedFilePlacer::WaitUntilPlaced()
{
    std::unique_lock hold(lock_);
    // placing_ covers the batch that has left the queue but is not done. It is still true while
    // the placed callbacks run, so a callback must not wait here.
    placed_.wait(hold, [&] { return waiting_.empty() && !placing_; });
}

void StagedFilePlacer::WaitUntilFree(const String& staged)
{
    const std::string path = ToSystemPath(staged);
    std::unique_lock hold(lock_);
    // A path stays taken until its whole batch is done, even if its own file was renamed or
    // refused early.
    placed_.wait(hold, [&] { return !staged_.contains(path); });
}

void StagedFilePlacer::Run()
{
    for (;;) {
        std::vector<File> batch;
        {
            std::unique_lock hold(lock_);
            handedOver_.wait(hold, [&] { return ending_ || !waiting_.empty(); });
            if (waiting_.empty()) {
                return;
            }
            batch.swap(waiting_);
            // Set under the same lock as the swap, so no waiter sees an empty queue with nothing
            // being placed.
            placing_ = true;
        }
        taken_.notify_all();
        PlaceBatch(batch);
        {
            const std::lock_guard hold(lock_);
            placing_ = false;
            for (const File& file : batch) {
                // Erasing by iterator drops one entry for each file, where erasing by key would
                // drop all equal ones.
                staged_.erase(staged_.find(file.systemStaged));
            }
        }
        placed_.notify_all();
        if (done_ != nullptr) {
            // Rung after the batch is marked done, so a thread it wakes finds the paths free.
            done_->Ring();
        }
    }
}

void StagedFilePlacer::PlaceBatch(std::vector<File>& batch)
{
    // What a name will hold is on the disk before the name holds it; most of it went while the
    // batch gathered.
    for (File& file : batch) {
        if (!LocalFileManager::SyncFile(file.staged)) {
            Refuse(file, u"write", file.fileName);
        }
    }
    for (File& file : batch) {
        if (file.installed) {
            PutInPlace(file);
        }
    }
    // The renames are on the disk before a record claims what they put there.
    SyncFolders(batch);
    for (File& file : batch) {
        // The target already has its new content here, but without a record the file is reported
        // as not installed.
        if (file.installed && !WriteInfoFile(file.target, file.md5)) {
            Refuse(file, u"write", InfoPathOf(file.fileName));
        }
    }
    for (File& file : batch) {
        if (file.placed) {
            file.placed(file.installed, file.failure);
        }
    }
}

void StagedFilePlacer::Refuse(File& file, const char16_t* action, const String& name)
{
    // Saved first, because building the text, logging and deleting may each change errno.
    const int error = errno;
    file.installed = false;
    file.failure = LocalFailureText(action, name, error);
    DebugLog("%s: %s", file.caller, WideToAnsi(file.failure.CStr()).Get());
    LocalFileManager::DeleteFile(file.staged, false);
}

void StagedFilePlacer::PutInPlace(File& file)
{
    const String info = InfoPathOf(file.target);
    // Open past the delete and the rename, the old content is freed off this thread.
    ReplacedFileCloser& closer = ReplacedFileCloser::Instance();
    const ReplacedFileCloser::Held oldInfo = closer.Hold(info);
    const ReplacedFileCloser::Held oldTarget = closer.Hold(file.target);
    // The old record goes before the target changes.
    if (!LocalFileManager::DeleteFile(info, false)) {
        Refuse(file, u"remove", InfoPathOf(file.fileName));
    } else if (!LocalFileManager::MoveFile(file.staged, file.target)) {
        Refuse(file, u"rename", file.fileName);
    }
}

void StagedFilePlacer::SyncFolders(std::vector<File>& batch)
{
    // The error number of each folder's sync, 0 once it is synced.
    std::unordered_map<std::string, int> synced;
    for (File& file : batch) {
        if (!file.installed) {
            continue;
        }
        // Only the first file of a folder finds it new, so three files in one folder cost one sync
        // and share its result.
        auto [folder, first] = synced.try_emplace(SystemFolderOf(file.target), 0);
        if (first && !LocalFileManager::SyncFolderOf(file.target)) {
            folder->second = errno;
        }
        if (folder->second != 0) {
            // Refuse takes its reason from errno, which the refusal of an earlier file may have
            // changed since the sync failed.
            errno = folder->second;
            Refuse(file, u"write", file.fileName);
        }
    }
}

} // namespace NexluminaBootStrapper
