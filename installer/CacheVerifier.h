#pragma once

#include "base/String.h"
#include "installer/FileWorkThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace NexluminaBootStrapper {

// The page's cache check of an install folder, on a thread of its own: INSTALLEDVERV2,
// Versions.blob and every ".INFO" below the folder are deleted, so that the next install checks
// every file again. The check first writes its mark, VERIFYCACHE, into the folder, and removes the
// mark only once the walk over the ".INFO" records has ended, every record it met is gone and its
// deletions are on the disk: a check cut short (the launcher's end, a kill, a power cut) leaves the
// mark, and the next check of the folder finishes it. A check that could not remove what it must
// (a folder that may be read but not written) leaves the mark too, says why, and is owed until a
// later check of the folder ends well. The mark and the two records are dealt with whatever comes,
// also a stop: once a check is asked for, they are as good as gone.
class CacheVerifier {
public:
    static constexpr const char16_t* MarkName = u"VERIFYCACHE";

    CacheVerifier() = default;
    // Waits for the first steps of the checks asked for, and stops a walk at its next entry.
    ~CacheVerifier() = default;
    CacheVerifier(const CacheVerifier&) = delete;
    CacheVerifier& operator=(const CacheVerifier&) = delete;

    // A whole check of the folder (ending with its separator); one asked for while a check runs
    // follows it, whole, since what the first has walked past may gain records meanwhile.
    void Ask(const String& folder);
    // The check the folder owes, when the last check could not finish or its mark is there; the
    // mark is looked for at once, on the calling thread (one look at a name).
    void FinishOwed(const String& folder);
    // Asks for the check again when the last one could not finish and none runs; whether it did.
    bool AskAgainIfFailed(const String& folder);
    // A check asked for has not ended; on any thread.
    bool IsRunning() const { return running_.load(); }
    // The checks asked for so far, counted as each is asked; on any thread. Read before IsRunning,
    // a count that a check leaves unchanged while no check runs says that none came in between.
    uint64_t AskedCount() const { return askedCount_.load(); }
    // Why the last check that ended could not finish ("the cache check could not remove <name>:
    // <the system's reason>"); empty when it finished. Set before IsRunning ends.
    String Failure() const;
    bool HasFailed() const { return failed_.load(); }
    // Writes the folder's INSTALLEDVERV2 with write unless a check was asked for since the count
    // was seen: write's result, or nothing when one was. A check asked for later removes what
    // write wrote.
    std::optional<bool> WriteVersionUnlessAskedSince(uint64_t seen, const std::function<bool()>& write);

private:
    void Run(const FileWorkThread::Stopped& stopped);
    // What the check could not do, or nothing.
    String Check(const String& folder, const FileWorkThread::Stopped& stopped);

    mutable std::mutex lock_;
    // Under the lock: the folder of the check to run next, whether the thread takes it, and why
    // the last check could not finish.
    std::optional<String> asked_;
    bool threadRuns_ = false;
    String failure_;
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> askedCount_{0};
    // Held while the version record is written or removed, so that no record that a check has not
    // seen outlives the check.
    std::mutex versionLock_;
    // Last: its end stops the walk before anything else goes.
    std::unique_ptr<FileWorkThread> thread_;
};

} // namespace NexluminaBootStrapper
