#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "installer/DownloadItem.h"
#include "installer/FileWorkThread.h"
#include "installer/PackFileEntry.h"
#include "installer/StagedFilePlacer.h"
#include "records/PlatformAndVersionRecords.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace NexluminaBootStrapper {

class DownloadFileListThread;
class RemoteFileSystem;

// Brings the install folder to the first version the web service allows: the pack list and the
// packs on a first install, cut into files; the table of contents; the files the game needs to
// start; then all others; recording each step in the folder. Every fetch is a list handed to one
// download list thread. A step whose files did not all arrive with their listed content, one of
// whose files the download manager gave up, whose table cannot be read, or where something other
// than a regular file (a link included) lies at a name it would read, write or replace (a record,
// a file, or one of its staging names), ends the install in Stopped with a status text that says
// why; the next DownloadLastestRevision starts over. Main thread only, but for the file work that
// the list threads do for it (check that their files are in place, read the tables they fetched
// into the next step's list, remove what earlier runs left, and write the step's records) and the
// cutting of the packs, which has a thread of its own: the main thread only reads how far it is.
// Meanwhile nothing else of the installer changes: a new install first stops the threads.
class RemoteFileSystemInstaller {
public:
    // GetState's values.
    static constexpr int32_t DownloadingPackList = 0;
    static constexpr int32_t DownloadingPacks = 1;
    static constexpr int32_t ExpandingPacks = 2;
    static constexpr int32_t DownloadingToc = 5;
    static constexpr int32_t DownloadingInitialFiles = 6;
    static constexpr int32_t DownloadingRemainingFiles = 7;
    // The game may start from here on.
    static constexpr int32_t InitialFilesDone = 8;
    static constexpr int32_t Complete = 9;
    static constexpr int32_t Cancelled = 10;
    // Nothing in progress: nothing was started, no version is allowed, or the install failed.
    static constexpr int32_t Stopped = 11;

    // The packs' pieces are inflated this many bytes at a time, and a stop is seen between two:
    // even a piece that inflates at zlib's greatest ratio gives no more than 66 MiB meanwhile.
    static constexpr int32_t ExpandSliceBytes = 64 * 1024;
    // The files beside which the leftovers of earlier runs are removed between two passes of the
    // list thread.
    static constexpr std::size_t LeftoverSliceFiles = 64;

    explicit RemoteFileSystemInstaller(RemoteFileSystem* fileSystem);
    // Stops and waits for the list threads and the pack expansion.
    ~RemoteFileSystemInstaller();
    RemoteFileSystemInstaller(const RemoteFileSystemInstaller&) = delete;
    RemoteFileSystemInstaller& operator=(const RemoteFileSystemInstaller&) = delete;

    // One step of the state machine, then the rest of the time slice is given up.
    void Tick();
    // Installs the first allowed version unless INSTALLEDVERV2 already names it (Complete at
    // once); Stopped when no version is allowed, and once the first step's thread has found that
    // a record of the folder that the install reads or writes is no regular file. While a cache
    // check of the folder runs or is owed, no version counts as installed, and the first step
    // waits for the check's end before it starts, its status saying so; a check that could not
    // finish is asked for again, and when it cannot finish then either, the install fails with
    // its reason. A check asked for during the install (before its version is recorded) makes
    // it, once the check has ended, start over from its first step and judge every file again:
    // nothing passes as installed that the check has not seen.
    void DownloadLastestRevision();
    // Stops and deletes the list threads and the pack expansion; Cancelled. What is already
    // written stays.
    void CancelDownload();

    // While a step fetches and one of its files waits for its next attempt, the download
    // manager's retry status; otherwise the step's own.
    String GetStatusText() const;
    void SetStatusText(const String& text) { statusText_ = text; }
    // Major "." minor of the version being installed; empty before the first install.
    String GetVersionText() const { return versionText_; }
    int32_t GetState() const { return state_; }
    RemoteFileSystem* GetRemoteFileSystem() const { return fileSystem_; }
    int32_t GetMajorVersion() const { return target_.Version.Major; }
    int32_t GetMinorVersion() const { return target_.Version.Minor; }
    bool IsBusy() const { return false; }
    // Percent of the whole install, never less than shown before in the same install; in states
    // without a figure of their own, the value last shown. A failed install keeps the highest it
    // reached: what it has installed.
    float GetProgressFraction(float lastShown);
    // The current step's figures (entries, not bytes, while packs are cut); in states without
    // figures of their own, the values last shown.
    int64_t GetBytesTotal(int32_t lastShown) const;
    int64_t GetBytesDone(int32_t lastShown) const;
    // The major version of the most recently made installer; -1 when there is none.
    static int32_t GetTargetMajorVersion();

    // Frees a block of the C heap.
    struct FreeHeapBlock {
        void operator()(void* block) const { std::free(block); }
    };
    using HeapBytes = std::unique_ptr<uint8_t, FreeHeapBlock>;
    // A whole zlib stream inflated into a new heap block that grows by 1 MiB. 0 with every byte
    // when the stream ended (bytes after it are ignored); Z_DATA_ERROR with the bytes so far when
    // the source ended first; Z_DATA_ERROR (corrupt data or a preset dictionary) or Z_MEM_ERROR
    // with no bytes, the block still given; inflateInit's code without a block.
    static int32_t InflateBuffer(const uint8_t* source, uint32_t sourceLength, HeapBytes& out, int32_t& outLength);
    static int32_t InflateBuffer(const Array<uint8_t>& source, HeapBytes& out, int32_t& outLength);

    // The install folder's records. Each is written whole beside its name and renamed over it once
    // its content is on the disk, and so is its new name when the writer returns true; false, with
    // errno saying why, when it could not be written.
    String GetInstallFilePath(const String& fileName) const;
    static String GetExeExtension();
    // Empty when INSTALLEDVERV2 is missing or empty.
    String ReadInstalledVersion() const;
    // Version text, "|", the target's update GUID.
    bool WriteInstalledVersion() const;
    bool ClearInstalledVersion(const String& text) const;
    bool WritePrimaryBinaryMarker() const;
    // The game's main executable; empty (no program) when PRIMARYBINARY is missing or empty, or
    // names no file of the install folder.
    String ReadPrimaryBinaryPath() const;
    static String ReadPrimaryBinaryPathOf(RemoteFileSystem* fileSystem);
    // The version, its storage URL and every item of the file table with its patches.
    bool WriteVersionsBlob() const;
    // The name's ".INFO" beside it in the install folder: the MD5 of the bytes (of none when the
    // count is 0 or less); false when it could not be written.
    bool WriteInfoFile(const String& fileName, const uint8_t* bytes, int32_t count) const;
    // The program a relaunch starts: relaunch folder + process name (+ ".exe").
    String StartRelaunch(bool withExtension) const;
    String GetLauncherExePath() const;
    String GetDefaultLauncherPath(bool withExtension) const;

private:
    // The next step's list and its bytes to fetch, made by the thread of the step before from the
    // table it fetched or once its own files are in place; the main thread takes it once that
    // thread has ended.
    struct NextList {
        Array<DownloadItem> items;
        int64_t bytesTotal = 0;
        // For the initial files: every file of the table, beside which what earlier runs left goes.
        std::vector<String> tableNames;
    };

    // The step's thread: none stops the install, a finished one ends the step, a running one
    // gives the status line.
    void FollowStep(const std::unique_ptr<DownloadFileListThread>& thread, const std::function<void()>& finished,
                    const std::function<void()>& running = {});
    // A step whose files are in place: its status and the next state.
    void FinishStep(const char16_t* status, int32_t next);
    void StopThreads();
    // The next list, its bytes becoming the step's total.
    NextList TakeNextList();
    // A run of the install from its first step, with the file table afresh, once no cache check
    // runs.
    void BeginRun();
    // The first step unless a cache check runs (then waitsForCacheCheck_, and Tick tries again);
    // a check that could not finish fails the install.
    void StartUnlessChecking();
    // A cache check was asked for since the run began, and the run has not recorded its version.
    bool CrossedByCacheCheck() const;
    void RunAgainAfterCacheCheck();
    // The first step of an install, once no cache check runs: the table of contents when the packs
    // are done, else the pack list.
    void StartFirstStep();
    void RunBatchFileDownloads();
    // What a list thread does once its files are in place, until stopped says so; the reason the
    // step failed, or nothing.
    using ThenWork = std::function<String(const std::function<bool()>& stopped)>;

    // On the pack list's thread: the packs to fetch, and the files they hold; the reason when the
    // list cannot be used.
    String ParseBatchXMLIntoFileList(const std::function<bool()>& stopped);
    // The expansion's step: starts its thread, shows the file it cuts, and fetches the table of
    // contents once it has ended.
    void FollowExpansion();
    // On the expansion's thread: every file in the order of the entries, PackExpandIndex moving
    // past each once it is cut (but the last, whose end is the thread's), then, once the files
    // are in place, PACKS.DONE, whose failure fails the step. A stop ends it within a slice of the
    // file it cuts, which stays out.
    void ExpandPackFiles(const FileWorkThread::Stopped& stopped);
    // Cuts the file of the entries first to last out of its pieces and hands it to the placer;
    // one that cannot be cut out is left for the table of contents to fetch. False when stopped
    // before its end.
    bool ExpandOneFile(uint32_t first, uint32_t last, const FileWorkThread::Stopped& stopped,
                       StagedFilePlacer& placer);
    // first: what the table's thread does before the table is removed and fetched.
    void DownloadFileTOC(std::function<String()> first = {});
    void RunFileDownloads();
    // On the table's thread: the file table, and the files the game needs to start that are not in
    // place; the reason when the table cannot be used.
    String ParseXMLIntoFileList(const std::function<bool()>& stopped);
    void RunRemainingFileDownloads();
    // On the initial files' thread, once they are in place: the other files of the table.
    void ListRemainingFiles();
    // The records of a step whose files are in place, written by its list thread; what could not
    // be written, or nothing.
    String OnInitialFilesDone();
    // INSTALLEDVERV2 last, once everything it claims is on the disk, unless a cache check was asked
    // for since the run began (the count checksSeen).
    String OnComplete(uint64_t checksSeen);
    // Adds a list of one file of the installer's own to the file table and fetches it afresh, on
    // a list thread that does first before it removes the file, and then once it is in place.
    std::unique_ptr<DownloadFileListThread> FetchOwnFile(const char16_t* fileName, std::function<String()> first,
                                                         ThenWork then);
    // A list thread for the items, which does first before the first download, alongside between
    // its passes, and, once every download has ended, checks that each item is in place and then
    // does then; each of first and then may give a reason the step failed. Any of them may be
    // missing.
    std::unique_ptr<DownloadFileListThread> StartList(Array<DownloadItem> items, std::function<String()> first = {},
                                                      std::function<bool()> alongside = {}, ThenWork then = {});
    // The first of an install's lists does this first: the records it reads, writes or replaces
    // must be regular files (else the reason), and INSTALLEDVERV2 is emptied before anything is
    // fetched (else what the folder refused).
    String BeginInstall() const;
    // Empty when every item is in place with its listed size and MD5, or when stopped says so
    // first; else the reason, naming the first that is not, and what the install folder refused
    // it when that is known.
    String NotInPlace(const Array<DownloadItem>& items, const std::function<bool()>& stopped) const;
    // Why the named record could not be written, from errno.
    static String RecordFailure(const char16_t* name);
    // Removes what a download, stage or slot of an earlier run left beside the named files, and
    // then the slots' files, a slice of the names at a time: true while some are left.
    std::function<bool()> LeftoverSweep(std::vector<String> names) const;
    // The percent of the current step's band, as the step's figures give it.
    float StepProgress(float lastShown);
    // The file step's bytes to fetch, while its thread is there: a file fetched by a patch counts
    // at its patch's size from when the list thread has chosen the patch, as the thread's count
    // of bytes done does.
    int64_t StepTotal() const;
    void Fail(const String& reason);
    // The named file of the install folder; empty unless the name stays inside the folder, names
    // none of the installer's records, and resolves, links followed, inside the folder too.
    static String PrimaryBinaryPath(const String& folder, const String& name);
    void MakePrimaryExecutable() const;
    void RemoveSlotFiles() const;

    RemoteFileSystem* fileSystem_;
    int32_t state_ = Stopped;
    // Written by the expansion's thread while it runs.
    std::atomic<int32_t> packExpandIndex_ = 0;
    int64_t bytesTotal_ = 0;
    GameVersionData target_;
    String versionText_;
    String primaryBinaryName_;
    Array<PackFileEntry> packFileEntries_;
    String statusText_;
    std::unique_ptr<DownloadFileListThread> packListThread_;
    std::unique_ptr<DownloadFileListThread> packThread_;
    std::unique_ptr<FileWorkThread> expandThread_;
    // Written by the expansion's thread before it ends.
    String expandFailure_;
    std::unique_ptr<DownloadFileListThread> tocThread_;
    std::unique_ptr<DownloadFileListThread> fileThread_;
    bool packsDoneThisRun_ = false;
    // The first step waits for a cache check to end.
    bool waitsForCacheCheck_ = false;
    // The cache checks asked for when the run began.
    uint64_t checksSeen_ = 0;
    // The run's last step wrote INSTALLEDVERV2; written by its thread.
    std::atomic<bool> versionRecorded_{false};
    // The install ended in a failure.
    bool failed_ = false;
    // The highest percent given out since the install began.
    float progressShown_ = 0.0f;
    NextList next_;
};

} // namespace NexluminaBootStrapper
