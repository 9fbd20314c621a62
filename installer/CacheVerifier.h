#pragma once

#include "base/String.h"
#include "installer/FileWorkThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace NexluminaBootStrapper {

// The page's cache check of an install folder, on a thread of its own: INSTALLEDVERV2,
// Versions.blob and every ".INFO" below the folder are deleted, so that the next install checks
// every file again. The check first writes its mark, VERIFYCACHE, into the folder, and removes the
// mark only once the walk over the ".INFO" records has ended and its deletions are on the disk: a
// check cut short (the launcher's end, a kill, a power cut) leaves the mark, and the next check of
// the folder finishes it. The mark and the two records are dealt with whatever comes, also a stop:
// once a check is asked for, they are as good as gone.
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
    // The check the folder owes, when its mark is there; the mark is looked for at once, on the
    // calling thread (one look at a name).
    void FinishOwed(const String& folder);
    // A check asked for has not ended; on any thread.
    bool IsRunning() const { return running_.load(); }

private:
    void Run(const FileWorkThread::Stopped& stopped);
    static void Check(const String& folder, const FileWorkThread::Stopped& stopped);

    std::mutex lock_;
    // Under the lock: the folder of the check to run next, and whether the thread takes it.
    std::optional<String> asked_;
    bool threadRuns_ = false;
    std::atomic<bool> running_{false};
    // Last: its end stops the walk before anything else goes.
    std::unique_ptr<FileWorkThread> thread_;
};

} // namespace NexluminaBootStrapper
