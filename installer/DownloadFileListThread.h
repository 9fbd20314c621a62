#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/Thread.h"
#include "installer/DownloadItem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace NexluminaBootStrapper {

class RemoteFileDownloadManager;

// Feeds one list of files to the download manager, up to six at a time, starting from the list's
// end, and counts the bytes done, a count that never goes back: each file's bytes to fetch (its
// patch's when it is patched), never more. Before the first download it makes sure that nothing
// but a regular file lies at a name the downloads would read, write or replace (each file, its
// ".INFO" and its staging names, and the slots' files): the first other thing ends the run,
// named. When downloads keep failing it withdraws them and goes on with a single slot; when the
// manager gives a file up, it withdraws everything it has in flight and ends, naming that file. A
// slot that the manager still holds for an earlier download is waited for, and so is a file that
// an earlier download still fetches. A slot is used again as soon as its file's bytes are on disk;
// the run ends only once every file has also come through its stage. The file-system work of the
// owner's that comes with the list is done here too, off the owner's thread.
class DownloadFileListThread : public Thread {
public:
    // Whether the run has been asked to stop.
    using Stopped = std::function<bool()>;
    // The owner's work, on this thread. beforehand: first of all, the reason the list cannot be
    // fetched (which ends the run as a failure), or nothing. alongside: a slice of it after each
    // pass, while it says that more is left; the passes do not pause meanwhile, and the run does
    // not end before it. afterwards: once every download has ended, with the list, the reason the
    // list is not in place (a failure too), or nothing; it may end early once stopped.
    struct OwnerWork {
        std::function<String()> beforehand;
        std::function<bool()> alongside;
        std::function<String(const Array<DownloadItem>&, const Stopped&)> afterwards;
    };

    static constexpr int32_t SlotCount = 6;
    // More failed downloads than this make the thread drop to one slot.
    static constexpr uint32_t FailuresBeforeReduction = 6;
    // The longest pause after a pass in which nothing started or ended; it is cut into steps,
    // after each of which the downloads are ticked, and it ends when a download ends or too many
    // have failed. A step ends early when the manager's activity alarm rings.
    static constexpr float PassSeconds = 0.01f;
    static constexpr int PauseSteps = 10;
    // Written out: 0.01f / 10 falls short of the whole millisecond that a sleep takes.
    static constexpr float PauseStepSeconds = 0.001f;
    // Files whose names are judged together before the first download.
    static constexpr uint32_t JudgedTogether = 256;

    DownloadFileListThread(RemoteFileDownloadManager* manager, Array<DownloadItem> items, OwnerWork work = {});

    void Run() override;
    bool IsFinished() override { return finished_.load(); }
    // Ends the run at its next pass; downloads in flight stay with the manager.
    void RequestStop() { stopRequested_ = true; }
    int64_t GetBytesDone() const { return bytesDone_.load(); }
    // For each file started by a patch, its listed download size less its patch's: known once
    // the manager has read the installed file, as the file's download starts.
    int64_t GetBytesSparedByPatches() const { return bytesSpared_.load(); }
    // Why the run ended without its list in place: "<name> is not a regular file", "could not
    // download <name>" (the manager gave it up), what the install folder refused the file given up
    // ("could not write <name>: <reason>"), or the owner's reason; empty when nothing failed.
    // Read once finished.
    String GetFailure() const { return failure_; }

private:
    struct Slot {
        DownloadItem item;
        // -1 while idle.
        int32_t expectedSize = -1;
        int32_t bytesCounted = 0;
    };

    // Why a name the list's downloads would touch cannot be written as it is (the manager's
    // WhyNotRegular); empty when all can, or when the run is stopped meanwhile.
    String WhyNotRegular() const;
    // The passes, until every file has come or one is given up.
    void Fetch();
    // ended and rings: the manager's count of ended downloads and its activity alarm's rings when
    // the pass ticked it.
    void WaitForADownloadToEnd(uint32_t ended, uint32_t rings);
    bool ReductionDue() const;
    void ReduceToOneSlot();
    // Hands the slots' downloads back to the manager, which drops them; their items go back to the
    // end of the list with what they had counted.
    void WithdrawSlots();
    // Ticks the manager until the downloads it was handed back, or still follows in their stages,
    // have ended.
    void AwaitWithdrawn();
    // True while the slot is busy: started now, or its download is still in flight. Sets changed
    // when the slot started or ended a download.
    bool Advance(int32_t index, bool& changed);
    // True while a download that let go of its slot is still in its stage (or fetched again after
    // it); a file given up there ends the run like one given up in its slot. Sets changed when one
    // ended.
    bool FollowStaged(bool& changed);

    std::atomic<bool> finished_{false};
    std::atomic<bool> stopRequested_{false};
    const Array<DownloadItem> list_;
    // The items not yet started, taken from the end, and beside each the bytes already counted
    // for it (by a slot that was withdrawn).
    Array<DownloadItem> items_;
    Array<int32_t> itemsCounted_;
    std::atomic<int64_t> bytesDone_{0};
    std::atomic<int64_t> bytesSpared_{0};
    RemoteFileDownloadManager* manager_;
    std::array<Slot, SlotCount> slots_;
    // The files whose bytes were all counted when their slot let them go, until their stage ends.
    Array<String> staged_;
    int32_t slotsInUse_ = SlotCount;
    // The file the manager gave up.
    String givenUp_;
    OwnerWork work_;
    String failure_;
};

} // namespace NexluminaBootStrapper
