#pragma once

#include "base/Array.h"
#include "base/HashedMap.h"
#include "base/Mutex.h"
#include "base/Relocatable.h"
#include "base/String.h"
#include "installer/ActiveDownload.h"
#include "installer/DownloadItem.h"
#include "installer/FileNameHash.h"
#include "installer/StagedFilePlacer.h"
#include "platform/Clock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace NexluminaBootStrapper {

class DecompressionThread;
class PatchingThread;
class RemoteFileSystem;
class WebClient;
class WebClientFactory;

// One file's failures in the download manager since its counts were last reset.
struct FileFailures {
    uint32_t count = 0;
    // The clock reading before which the file is not asked for again.
    double retryAt = 0.0;
    // What the install folder refused it last, when that was why (LocalFailureText).
    String localFailure;
};

template <>
inline constexpr bool IsRelocatable<FileFailures> = true;

// Fetches single files of the file table into the install folder, each with its own client, and
// keeps the table of downloads in flight. A file whose size and MD5 already match is only
// recorded. One list thread at a time starts downloads and ticks them, and so does the remote file
// system's tick thread for the main thread's frames; the main thread itself only reads the state.
// Every operation on the table holds the lock. The ticks, the starts and the removals move and
// delete files, and the ticks poll the clients (which write them), only outside it: under heavy
// writes the file system may keep such a call waiting for longer than a frame, and the main thread
// asks for the status every frame.
class RemoteFileDownloadManager {
public:
    static constexpr int32_t NoSlot = -1;
    // Results of AddDownload.
    static constexpr int32_t Started = 0;
    static constexpr int32_t NotReady = 1;
    static constexpr int32_t AlreadyActive = 2;
    static constexpr int32_t NotInFileTable = 3;
    // A file that has failed this often is given up: its download ends without it.
    static constexpr uint32_t FailuresBeforeGivingUp = 8;

    // How long a failed file waits before it is asked for again: the first pause after its first
    // failure, twice as long after each further one, never longer than the longest.
    struct RetrySchedule {
        double firstPauseSeconds = 1.0;
        double longestPauseSeconds = 30.0;

        double PauseAfter(uint32_t failures) const;
    };

    // The slot's temporary file in the folder.
    static String SlotTemporaryPath(const String& folder, int32_t slot);
    // What the manager and its stages write beside the file of the path while they fetch it: its
    // download, its body waiting for a stage, its inflation or patch not yet in place, its ".INFO"
    // not yet in place (the first name ReplaceFile tries for it).
    static std::array<String, 4> StagingPathsOf(const String& path);
    // What fetching the file reads, writes or replaces, by name in the install folder: the file,
    // its ".INFO" and its staging names.
    static std::vector<String> NamesTouchedBy(const String& fileName);
    // Why the names in the install folder cannot be written as they are: "<folder> is not a
    // folder" for the first folder of a name, below the install folder, where something other than
    // a folder lies (a link, wherever it leads, included), or "<name> is not a regular file" for
    // the first name where something other than a regular file lies; empty when neither. Judged
    // without opening any of them (a folder with a long run of the names may be listed), and
    // without the lock.
    String WhyNotRegular(const std::vector<String>& names) const;

    // Clients come from the factory; none means WebClientBSD.
    RemoteFileDownloadManager(RemoteFileSystem* fileSystem, WebClientFactory* clients);
    ~RemoteFileDownloadManager();
    RemoteFileDownloadManager(const RemoteFileDownloadManager&) = delete;
    RemoteFileDownloadManager& operator=(const RemoteFileDownloadManager&) = delete;

    // Started also when the file was already current. AlreadyActive: that name is in flight, or
    // the slot is held. A refusal other than AlreadyActive counts as a failure of the file.
    // started, when given, takes the item of a Started download with its patch choice.
    int32_t AddDownload(const String& fileName, int32_t slot, bool canCancel, DownloadItem* started = nullptr);
    // The item takes the patch choice. An item whose choice is not made yet has its installed file
    // read once, for the choice and the current-file check together; one whose choice is made
    // (the tick's retry, with lockHeld: the caller holds the lock) was checked when it first
    // started and is fetched without reading the file again. Under the caller's lock a request
    // whose target must be cleared first waits for a later tick.
    void InteralDownloadFile(DownloadItem& item, int32_t slot, bool canCancel, bool lockHeld);

    bool IsSlotActive(int32_t slot) const;
    // A download of the file is in flight, under its name in any letter case (SameFileName).
    bool IsDownloading(const String& fileName) const;
    // For each of the names, whether IsDownloading holds for it: one look at the downloads for all
    // of them, so that the look costs the names and the downloads, never their product.
    std::vector<bool> AreDownloading(const Array<String>& fileNames) const;
    // Leaves bytes as it was when the slot has no download.
    void GetSlotBytes(int32_t slot, int32_t& bytes) const;
    // Withdraws the slot's cancellable downloads; those already inflating or patching run on.
    void CancelSlot(int32_t slot);
    uint32_t GetActiveCount() const;
    // Downloads that have left the table done (or withdrawn) or let go of their slot so far; the
    // list thread waits for it to change.
    uint32_t GetEndedCount() const { return ended_.load(); }
    // Rung whenever something for a tick to do has come off the ticking threads (a transfer or a
    // stage has ended), and when a download has ended: the list thread's pauses end with it.
    const Os::Alarm& GetActivity() const { return activity_; }

    // The slot's file name with the patch marks, and its bytes; both unchanged for an idle slot.
    void GetSlotShortText(int32_t slot, String& name, int32_t& bytes) const;
    // What the slot does, or the file last found current.
    String GetSlotStatusText(int32_t slot) const;
    // While a download waits for its next attempt, of the one asked for again first: "Retrying
    // <name> in <seconds> s (attempt <failures> of 8)", the seconds rounded up, and when the install
    // folder refused it, ": " and what it refused (LocalFailureText). Empty while none waits.
    String GetRetryStatusText() const;
    void GetSlotProgress(int32_t slot, String& name, float& fraction) const;
    void GetProgressForFile(const String& fileName, float& fraction) const;

    // Failed downloads since the last reset: the list thread's signal to use fewer slots.
    void IncrementErrorCount() { ++errorCount_; }
    uint32_t GetErrorCount() const { return errorCount_.load(); }
    void ResetErrorCount() { errorCount_ = 0; }
    // Failures of one file since the last reset of these counts: failed or unverifiable transfers
    // and refused starts. Each failure makes the file's next attempt wait (the schedule), and
    // FailuresBeforeGivingUp of them end its download for good.
    uint32_t GetFileErrorCount(const String& fileName) const;
    bool HasGivenUp(const String& fileName) const { return GetFileErrorCount(fileName) >= FailuresBeforeGivingUp; }
    // What the install folder refused the file at its last failure, or in recording it as current
    // (LocalFailureText); empty when its last failure was the transfer's or the content's, or
    // none.
    String GetLocalFailure(const String& fileName) const;
    // Forgets every file's failures: each may be tried at once and as often again.
    void ResetFileErrorCounts();
    void SetRetrySchedule(const RetrySchedule& schedule);

    // Removes what an earlier run may have left beside the file of the install folder (a download,
    // a body waiting for its stage, an inflation, a patch or a ".INFO" record that did not end, the
    // record also where earlier versions staged it, its name and "TEMPFILE"), unless a download
    // of this manager works on the file; a link there goes itself, never what it leads to, and
    // nothing is removed below a folder of the name that is no folder. On the
    // thread that starts the downloads: none may start between the look and the removal.
    void RemoveLeftoversOf(const String& fileName);
    // Removes the temporary files of the slots below the count that no download holds; on the
    // thread that starts the downloads too.
    void RemoveIdleSlotFiles(int32_t slots);

    // Advances every download, never on the main thread: a failed one starts again in its slot
    // once its pause has passed (or ends there, given up), a finished patch goes to the patching
    // workers and any other finished download to the decompression thread's, which inflate a
    // compressed file and check a plain one against its MD5 before they hand it to the placer,
    // which moves it into place with its ".INFO" in a batch. A download lets go of its slot once
    // its bytes are on disk and its stage has room for it (a compressed file's or patch's body
    // moved out of the slot's temporary file); the record stays in the table until the stage and
    // the placer are done with it. Withdrawn ones are dropped. A stage that
    // could not put the listed content in place fails like a transfer, and the item starts again,
    // without a slot, without its patch. The clients are polled, and what that moves or deletes is
    // done, once the lock is let go, and the rest under it again; meanwhile the download stays in
    // the table and every other tick passes it over.
    void Tick();
    // Hands a finished download that is no patch to the decompression thread, made on first use.
    void QueueDecompression(const String& folder, ActiveDownload& download);

private:
    using Records = std::vector<std::unique_ptr<ActiveDownload>>;

    // A tick's work on one download's files, outside the lock, and what follows it under the lock.
    struct FileWork {
        enum class Then { Stage, Request, Retry, Withdraw };
        ActiveDownload* download;
        Then then;
        // Stage: the slot's file, moved to the body's path. Request: the target, cleared first.
        String path;
        // Retry and Withdraw: the client, which lets go of its file before the file goes.
        std::unique_ptr<WebClient> client;
    };

    // The first record in table order for the slot or the name; null when there is none.
    const ActiveDownload* SlotRecord(int32_t slot) const;
    const ActiveDownload* NamedRecord(const String& fileName) const;
    // Rings the activity alarm when its transfer ends on a thread of its own.
    std::unique_ptr<WebClient> NewClient();
    // One more ended download, told to whoever waits for it.
    void CountEnded();
    // Reads the installed file once, without the lock: makes the item's patch choice and, when the
    // file already holds the listed content, records it as current. Never under the caller's lock:
    // a retry's item was checked when it first started.
    bool IsCurrent(DownloadItem& item);
    // Where the record's client writes the body.
    String TargetOf(const ActiveDownload& download) const;
    // Sends the record's request now, into the target.
    void SendRequest(ActiveDownload& download, const String& target);
    // The tick's request of a record whose pause has passed: at once, or once a target that an
    // earlier download may have left has been cleared.
    void StartRequest(ActiveDownload& download, std::vector<FileWork>& work);
    // The file's failures so far, this one included, with what the install folder refused it, if
    // that was why; its next attempt waits for the schedule.
    uint32_t CountFailure(const String& fileName, const String& localFailure = String());
    // Counts the failure of the record, out of the table: its item starts again once its pause
    // has passed, or is given up.
    void Retry(std::unique_ptr<ActiveDownload> failed, bool withoutPatch);
    // The finished download's body to its stage, first out of the slot's file for a compressed
    // file or a patch.
    void HandToStage(ActiveDownload& download, std::vector<FileWork>& work);
    void StartStage(ActiveDownload& download);
    void ReleaseSlotIfRoom(ActiveDownload& download);
    void StartPatching(ActiveDownload& download);
    // A finished stage: the record goes, and its item starts again when the stage failed.
    void EndStage(Records::size_type index, bool withoutPatch);
    // The record goes with its client and what it wrote: retried (a failed transfer) or withdrawn.
    void Drop(ActiveDownload& download, FileWork::Then then, std::vector<FileWork>& work);
    static void AddFileWork(ActiveDownload& download, FileWork::Then then, const String& path,
                            std::vector<FileWork>& work);

    // The tick's steps. Under the lock, each record that no tick works on takes the step it takes
    // there: a finished stage ends, a staged download lets go of its slot once its stage has room,
    // a withdrawn one goes, a retry whose pause has passed is asked for; the others' clients are
    // to be polled, and are returned.
    std::vector<ActiveDownload*> StepRecords(std::vector<FileWork>& work);
    // Without the lock: the polled downloads whose transfers ended.
    static std::vector<ActiveDownload*> PollTransfers(const std::vector<ActiveDownload*>& polled);
    // Under the lock: an ended transfer that failed is dropped and fetched again, any other goes
    // to its stage.
    void EndTransfers(const std::vector<ActiveDownload*>& polled, const std::vector<ActiveDownload*>& ended,
                      std::vector<FileWork>& work);
    // The work on the files without the lock, then what follows it under the lock.
    void WorkOnFiles(std::vector<FileWork>& work);
    static void DoFileWork(FileWork& work);
    void FinishFileWork(FileWork& work);
    std::unique_ptr<ActiveDownload> TakeOut(Records::size_type index);
    Records::size_type IndexOf(const ActiveDownload& download) const;

    // First: the clients, the stages and the placer ring it until they are gone.
    Os::Alarm activity_;
    Records downloads_;
    RemoteFileSystem* fileSystem_;
    // Before the stages, which hand it their files: it goes after them.
    StagedFilePlacer placer_{&activity_};
    std::unique_ptr<DecompressionThread> decompressor_;
    std::unique_ptr<PatchingThread> patcher_;
    WebClientFactory* clients_;
    mutable Mutex lock_;
    std::atomic<uint32_t> errorCount_{0};
    std::atomic<uint32_t> ended_{0};
    String lastVerifiedFile_;
    // Keyed by the table's names, which its server chooses and the table compares without case.
    FileNameMap<FileFailures> fileErrors_;
    RetrySchedule retrySchedule_;
};

} // namespace NexluminaBootStrapper
