/*
 * Runs an install as a chain of steps driven by Tick: pack list, packs, expansion, table of
 * contents, initial files, remaining files. Each step's file work runs on a thread of its own, and
 * Tick looks at that thread and moves state_ on once it has finished. The thread that reads a
 * table leaves the next step's files in next_, which is taken out only after that thread has
 * ended. The version record is cleared before the first download and written after the last file,
 * so a run cut short is not taken for a finished one. A cache check asked for before that record
 * is written makes the run start over.
 */
#include "installer/RemoteFileSystemInstaller.h"

#include "base/Clock.h"
#include "base/Compression.h"
#include "base/DebugLog.h"
#include "base/Md5.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/DownloadFileListThread.h"
#include "installer/RemoteFileDownloadManager.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "installer/StagedFile.h"
#include "installer/XmlTables.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// The installer constructed last; it lets the static GetTargetMajorVersion answer without being
// handed an object.
RemoteFileSystemInstaller* registered = nullptr;

// InflateBuffer's first allocation and each later growth step: 1 MiB.
constexpr std::size_t inflateGrowthBytes = std::size_t{1} << 20;

using XmlText = std::unique_ptr<char, RemoteFileSystemInstaller::FreeHeapBlock>;

// The table in the file, parsed until stopped says so; false with the reason.
template <class Table>
bool ReadTable(const String& path, bool (*parse)(char*, Table&, String&, const std::function<bool()>&), Table& table,
               String& error, const std::function<bool()>& stopped)
{
    // The size is looked at before the text is loaded, so an oversized table never reaches memory.
    // A negative size, which stands for no file, passes here and is left to the read below.
    if (LocalFileManager::GetFileSize(path) > TableLimitBytes) {
        error = String(u"is larger than 64 MiB");
        return false;
    }
    // The parser takes a writable char*, so the text is held here, outlives the parse and is freed
    // on every return.
    const XmlText text(LocalFileManager::ReadXmlFile(path));
    if (!text) {
        error = String(u"could not be read");
        return false;
    }
    if (!parse(text.get(), table, error, stopped)) {
        // The caller puts the file's name in front, so the full reason reads like "FILETOC.XML is
        // not usable: " and then the parser's own words.
        error = String(u"is not usable: ") + error;
        return false;
    }
    return true;
}

std::string Narrow(const String& text)
{
    return WideToAnsi(text.CStr()).Get();
}

// Progress through one band of the whole install; a step with nothing to fetch has filled it.
float Band(float base, float width, int64_t done, int64_t total)
{
    // Also keeps the division below from a zero total: Band(25, 75, 0, 0) gives 100, the band's
    // end.
    if (total <= 0) {
        return base + width;
    }
    // Capped at 1 so that more bytes than were counted cannot run into the next band. Band(25, 75,
    // 50, 200) is 25 + 0.25 * 75 = 43.75.
    const double fraction = std::min(static_cast<double>(done) / static_cast<double>(total), 1.0);
    return base + static_cast<float>(fraction * width);
}

} // namespace

RemoteFileSystemInstaller::RemoteFileSystemInstaller(RemoteFileSystem* fileSystem) : fileSystem_(fileSystem)
{
    registered = this;
}

RemoteFileSystemInstaller::~RemoteFileSystemInstaller()
{
    // The threads' work holds this pointer and uses the members, so they must have ended before
    // the members go.
    StopThreads();
    // A later installer may have registered itself since; its entry is left alone.
    if (registered == this) {
        registered = nullptr;
    }
}

int32_t RemoteFileSystemInstaller::GetTargetMajorVersion()
{
    // -1 stands for no installer.
    return registered != nullptr ? registered->GetMajorVersion() : -1;
}

String RemoteFileSystemInstaller::GetStatusText() const
{
    // Only the steps that fetch are asked for a retry text; the expansion and the end states keep
    // their own line.
    const bool fetching = state_ == DownloadingPackList || state_ == DownloadingPacks || state_ == DownloadingToc ||
                          state_ == DownloadingInitialFiles || state_ == DownloadingRemainingFiles;
    if (fetching) {
        // A file that keeps failing would otherwise leave its last line standing, as if nothing moved.
        String retry = fileSystem_->GetDownloadManager()->GetRetryStatusText();
        if (!retry.IsEmpty()) {
            return retry;
        }
    }
    return statusText_;
}

void RemoteFileSystemInstaller::Tick()
{
    // A run that waits has a state but no thread yet, and FollowStep would take the missing thread
    // for a stopped install. So the switch is not reached until the first step has started or the
    // check's failure has stopped the run.
    if (waitsForCacheCheck_) {
        StartUnlessChecking();
        if (waitsForCacheCheck_) {
            SleepSeconds(0.0f);
            return;
        }
    }
    RemoteFileDownloadManager& manager = *fileSystem_->GetDownloadManager();
    const auto slotStatus = [&] { statusText_ = manager.GetSlotStatusText(0); };
    switch (state_) {
    case DownloadingPackList:
        // When the list is parsed, its packs are waiting in next_ for RunBatchFileDownloads.
        FollowStep(packListThread_, [&] { RunBatchFileDownloads(); });
        break;
    case DownloadingPacks:
        FollowStep(
            packThread_,
            [&] {
                // Only the state changes here; the next Tick enters FollowExpansion, which creates
                // the expansion's thread.
                FinishStep(u"Expanding Pack Files...", ExpandingPacks);
            },
            [&] {
                String name;
                int32_t bytes = 0;
                manager.GetSlotShortText(0, name, bytes);
                statusText_ = String(u" Downloading: ") + name;
            });
        break;
    case ExpandingPacks:
        FollowExpansion();
        break;
    case DownloadingToc:
        FollowStep(tocThread_, [&] { RunFileDownloads(); });
        break;
    case DownloadingInitialFiles:
        FollowStep(
            fileThread_, [&] { FinishStep(u"Completed Initial Files", InitialFilesDone); }, slotStatus);
        break;
    case InitialFilesDone:
        statusText_ = String(u"Downloading Full File Set...");
        // Sets the state to DownloadingRemainingFiles and puts a new thread into fileThread_, so
        // the case below follows the new thread in this same tick.
        RunRemainingFileDownloads();
        [[fallthrough]];
    case DownloadingRemainingFiles:
        // Without its thread this step only waits.
        if (fileThread_) {
            FollowStep(fileThread_, [&] { FinishStep(u"Complete", Complete); }, slotStatus);
        }
        break;
    default:
        break;
    }
    SleepSeconds(0.0f);
}

// Looks at a step once per tick. The finished callback runs only for a thread that has ended
// without a failure and without a cache check in between; the running callback, which may be
// empty, only serves the status text.
void RemoteFileSystemInstaller::FollowStep(const std::unique_ptr<DownloadFileListThread>& thread,
                                           const std::function<void()>& finished,
                                           const std::function<void()>& running)
{
    if (!thread) {
        // Not a failure: failed_ stays as it is and no reason is shown.
        state_ = Stopped;
    } else if (!thread->IsFinished()) {
        if (running) {
            running();
        }
    } else if (CrossedByCacheCheck()) {
        // Looked at before the thread's failure: a step that a cache check crossed is run again
        // even if it failed, since the check may have changed the files under it.
        RunAgainAfterCacheCheck();
    } else if (const String failure = thread->GetFailure(); !failure.IsEmpty()) {
        Fail(failure);
    } else {
        finished();
    }
}

void RemoteFileSystemInstaller::FinishStep(const char16_t* status, int32_t next)
{
    statusText_ = String(status);
    state_ = next;
}

// Picks the first allowed version as the target and starts a run unless the record already names
// it. With no allowed version the state is Stopped and nothing else is touched.
void RemoteFileSystemInstaller::DownloadLastestRevision()
{
    DebugLog("Retrieving game versions...");
    RemoteFileSystemInfo& info = *fileSystem_->GetInfo();
    const Array<GameVersionData> versions = info.GetAllowedVersions();
    DebugLog("RemoteFileSystemInstaller::DownloadLastestRevision: Allowed Versions %d Local Path %s",
             static_cast<int32_t>(versions.Count()), Narrow(fileSystem_->GetLocalPath()).c_str());
    if (versions.IsEmpty()) {
        state_ = Stopped;
        return;
    }
    // Threads of an earlier run that ended in a failure are finished but still held; none may
    // run while what they read changes.
    StopThreads();
    target_ = versions[0];
    // Major 4 and minor 12 give "4.12", the form in which GetRemoteURL matches an item's version
    // path to an allowed version.
    versionText_ = IntToString(target_.Version.Major) + u"." + IntToString(target_.Version.Minor);
    // A check that could not finish is owed: it runs again.
    fileSystem_->FinishFailedCacheCheck();
    // A check of the folder deletes the record, and whatever the record says it has not seen.
    const bool checkOwed = fileSystem_->IsVerifyingCache() || !fileSystem_->CacheCheckFailure().IsEmpty();
    const String installed = checkOwed ? String() : ReadInstalledVersion();
    // The GUID is part of the comparison, so a new build under the same "4.12" still counts as an
    // update.
    const String latest = versionText_ + u"|" + target_.UpdateGuid;
    DebugLog("RemoteFileDownloadManager::DownloadFile installedVersion %s latestVersionStr %s",
             Narrow(installed).c_str(), Narrow(latest).c_str());
    // An empty installed text, as when a check is owed, can never match because the latest text
    // holds at least the bar, so the run goes ahead.
    if (installed == latest) {
        state_ = Complete;
        return;
    }
    // Reset here and not in BeginRun: a run repeated after a cache check goes through BeginRun
    // alone and must not take back the progress already shown.
    progressShown_ = 0.0f;
    failed_ = false;
    BeginRun();
}

// Common start of a new install and of one repeated after a cache check; target_ and versionText_
// must be set. No step thread may be running, since the threads read and fill what is cleared
// here.
void RemoteFileSystemInstaller::BeginRun()
{
    // Everything of an earlier run is forgotten: this one lists its files afresh.
    fileSystem_->GetInfo()->ClearFileTable();
    packFileEntries_.Clear();
    packExpandIndex_ = 0;
    primaryBinaryName_ = String();
    bytesTotal_ = 0;
    versionRecorded_ = false;
    // PACKS.DONE is an empty file, so a size of 0 already means it is there. It spares the pack
    // list, the packs and the expansion, and the run begins at the table of contents.
    state_ = LocalFileManager::GetFileSize(GetInstallFilePath(String(u"PACKS.DONE"))) >= 0 ? DownloadingToc
                                                                                            : DownloadingPackList;
    StartUnlessChecking();
}

// Starts the first step, or leaves waitsForCacheCheck_ set so that Tick calls this again. BeginRun
// must have chosen the state before, as StartFirstStep goes by it.
void RemoteFileSystemInstaller::StartUnlessChecking()
{
    // Counted before the look: a check asked for after it is one the run has to take into account.
    const uint64_t asked = fileSystem_->CacheChecksAsked();
    waitsForCacheCheck_ = fileSystem_->IsVerifyingCache();
    if (waitsForCacheCheck_) {
        statusText_ = String(u"Waiting for the cache check to end...");
        return;
    }
    // A check that ended in a failure has not judged the files, so the run fails with its reason
    // instead of building on them.
    if (const String failure = fileSystem_->CacheCheckFailure(); !failure.IsEmpty()) {
        Fail(failure);
        return;
    }
    // From here on any higher count means a check was asked for during this run;
    // CrossedByCacheCheck compares against this value.
    checksSeen_ = asked;
    StartFirstStep();
}

bool RemoteFileSystemInstaller::CrossedByCacheCheck() const
{
    // Once the record is written, the run has finished its claim about the files and a later check
    // no longer sends it back. The flag is atomic because the file thread sets it in OnComplete
    // while Tick reads it here.
    return !versionRecorded_.load() && fileSystem_->CacheChecksAsked() != checksSeen_;
}

void RemoteFileSystemInstaller::RunAgainAfterCacheCheck()
{
    DebugLog("RemoteFileSystemInstaller: a cache check came during the install; every file is judged again");
    // The stop comes first: BeginRun clears the file table and the pack entries that these threads
    // use.
    StopThreads();
    BeginRun();
}

void RemoteFileSystemInstaller::StartFirstStep()
{
    // Handed over as the work done before the download, so BeginInstall's file access happens on
    // the step's thread and not in Tick.
    const auto begin = [this] { return BeginInstall(); };
    if (state_ == DownloadingToc) {
        DownloadFileTOC(begin);
        return;
    }
    packListThread_ = FetchOwnFile(u"INITIALPACKS.XML", begin,
                                   [this](const auto& stopped) { return ParseBatchXMLIntoFileList(stopped); });
}

// Runs before the run's first download, whichever step that is, and gives an empty text on
// success. The names the installer itself writes are looked at first, so a folder or the like in
// their place ends the run while the old record still stands.
String RemoteFileSystemInstaller::BeginInstall() const
{
    const String why = fileSystem_->GetDownloadManager()->WhyNotRegular(
        {String(u"INSTALLEDVERV2"), String(u"PRIMARYBINARY"), String(u"Versions.blob"), String(u"PACKS.DONE"),
         String(u"FILETOC.XML")});
    if (!why.IsEmpty()) {
        return why;
    }
    // From here on no record matches the latest version, so an install that is stopped or breaks
    // off is taken up again by the next DownloadLastestRevision.
    return ClearInstalledVersion(String()) ? String() : RecordFailure(u"INSTALLEDVERV2");
}

// Returns only after every step thread has exited, so the caller waits for the work in hand to
// notice the stop.
void RemoteFileSystemInstaller::CancelDownload()
{
    DebugLog("RemoteFileSystemInstaller::CancelDownload");
    StopThreads();
    state_ = Cancelled;
}

// Asks each thread to stop, waits for it and empties its slot, one after the other. Must not be
// called from a step thread, which would then wait for itself.
void RemoteFileSystemInstaller::StopThreads()
{
    // Without this a run still waiting for a cache check would be started by the next Tick even
    // after a cancel.
    waitsForCacheCheck_ = false;
    const auto stop = [](auto& slot) {
        if (slot) {
            slot->RequestStop();
            slot->WaitForExit();
            slot.reset();
        }
    };
    stop(packListThread_);
    stop(packThread_);
    stop(expandThread_);
    stop(tocThread_);
    stop(fileThread_);
}

void RemoteFileSystemInstaller::RunBatchFileDownloads()
{
    DebugLog("RemoteFileSystemInstaller::RunBatchFileDownloads");
    state_ = DownloadingPacks;
    packThread_ = StartList(TakeNextList().items);
}

// Moves out what the previous step's thread left and leaves next_ empty. Callers come here only
// once that thread has finished, which is why next_ needs no lock. bytesTotal_ changes along with
// it, so the progress figures belong to the new step.
RemoteFileSystemInstaller::NextList RemoteFileSystemInstaller::TakeNextList()
{
    NextList next = std::exchange(next_, NextList());
    bytesTotal_ = next.bytesTotal;
    return next;
}

// Runs on the pack list's thread once the file is in place. Fills next_ with the packs still to be
// fetched and packFileEntries_ with what the expansion cuts out of them; the returned text is
// empty on success and also on a stop.
String RemoteFileSystemInstaller::ParseBatchXMLIntoFileList(const std::function<bool()>& stopped)
{
    DebugLog("RemoteFileSystemInstaller::ParseBatchXMLIntoFileList");
    InitialPacks table;
    String error;
    if (!ReadTable(GetInstallFilePath(String(u"INITIALPACKS.XML")), ParseInitialPacks, table, error, stopped)) {
        return String(u"INITIALPACKS.XML ") + error;
    }
    RemoteFileSystemInfo& info = *fileSystem_->GetInfo();
    next_ = NextList();
    for (DownloadItem& pack : table.Packs) {
        // A stop ends the read here too: the next install fills the file table afresh.
        if (stopped()) {
            return String();
        }
        // Set before AddFile so the file table's copy carries it too; without it GetRemoteURL
        // would find no matching version.
        pack.FileVersionPath = versionText_;
        info.AddFile(pack);
        // The pack is added to the table first, since the check is handed nothing but its name. A
        // result of 1 means the file is in place, so it is neither fetched nor counted in the
        // total.
        if (fileSystem_->CheckFileState(pack.FileName) == 1) {
            continue;
        }
        next_.bytesTotal += pack.FileSize;
        next_.items.Add(pack);
    }
    // The expansion writes each entry's file, its ".INFO" and its staging name.
    for (const PackFileEntry& entry : table.Entries) {
        if (stopped()) {
            return String();
        }
        // Checked for all entries before the packs are fetched, so a name that cannot be written
        // ends the run before their download and not in the middle of the expansion.
        if (const String why = fileSystem_->GetDownloadManager()->WhyNotRegular(
                RemoteFileDownloadManager::NamesTouchedBy(entry.FileName));
            !why.IsEmpty()) {
            return why;
        }
    }
    // Set last: after a stop or a refused name the list stays empty, as BeginRun left it.
    packFileEntries_ = table.Entries;
    return String();
}

// Called on each tick of the step; the first call creates the thread. The reason and the entries
// are plain members, so the reason is read only after IsFinished, and the entries do not change
// while the thread runs.
void RemoteFileSystemInstaller::FollowExpansion()
{
    if (!expandThread_) {
        // Cleared before the thread starts, as the thread writes it only on failure.
        expandFailure_ = String();
        expandThread_ = std::make_unique<FileWorkThread>(
            [this](const FileWorkThread::Stopped& stopped) { ExpandPackFiles(stopped); });
        expandThread_->Start();
    }
    // An index beyond the entries, as with an empty list, leaves the status line alone.
    const auto index = static_cast<uint32_t>(packExpandIndex_.load());
    if (index < packFileEntries_.Count()) {
        statusText_ = String(u"Expanding: ") + packFileEntries_[index].FileName;
    }
    if (!expandThread_->IsFinished()) {
        return;
    }
    if (CrossedByCacheCheck()) {
        RunAgainAfterCacheCheck();
        return;
    }
    if (!expandFailure_.IsEmpty()) {
        Fail(expandFailure_);
        return;
    }
    statusText_ = String(u"Downloading File TOC...");
    // Called without preparatory work: BeginInstall already ran ahead of the pack list.
    DownloadFileTOC();
}

// Cuts the files out of the packs, one group of entries at a time, and marks the step as done with
// PACKS.DONE. A file that cannot be cut out does not end the loop; a stop does, and then the
// marker is not written.
void RemoteFileSystemInstaller::ExpandPackFiles(const FileWorkThread::Stopped& stopped)
{
    StagedFilePlacer placer;
    const uint32_t count = packFileEntries_.Count();
    for (uint32_t first = 0; first < count;) {
        uint32_t last = first;
        // The pieces of one file follow its first, each with a FileIndex other than 0.
        while (last + 1 < count && packFileEntries_[last + 1].FileIndex != 0) {
            ++last;
        }
        if (stopped() || !ExpandOneFile(first, last, stopped, placer)) {
            return;
        }
        first = last + 1;
        // The last file's end shows as the expansion's: no frame of the step sees every entry done.
        if (first < count) {
            packExpandIndex_ = static_cast<int32_t>(first);
        }
    }
    // Placing a finished file may still be under way when ExpandOneFile returns, so the marker has
    // to wait: it would otherwise vouch for files not yet under their names.
    placer.WaitUntilPlaced();
    // An empty file whose content and name are made durable; its presence alone lets a later run
    // skip the pack steps.
    if (!stopped() && !LocalFileManager::ReplaceFile(GetInstallFilePath(String(u"PACKS.DONE")), nullptr, 0,
                                                     Durability::ContentAndName)) {
        expandFailure_ = RecordFailure(u"PACKS.DONE");
    }
}

// Joins the pieces first to last into one zlib stream and inflates it to the staging name, then
// hands it over to be placed. False means only that a stop ended it; a file left out because its
// data is unusable gives true, so the expansion goes on.
bool RemoteFileSystemInstaller::ExpandOneFile(uint32_t first, uint32_t last, const FileWorkThread::Stopped& stopped,
                                              StagedFilePlacer& placer)
{
    // What cannot be cut out leaves the file as it is; the table of contents fetches it.
    const PackFileEntry& entry = packFileEntries_[last];
    const String target = GetInstallFilePath(entry.FileName);
    const String staged = StagingPathOf(target);
    // Stays true only if all pieces have size 0, which stands for a file without content.
    bool empty = true;
    for (uint32_t at = first; at <= last; ++at) {
        const PackFileEntry& piece = packFileEntries_[at];
        if (piece.FileSize == 0) {
            continue;
        }
        empty = false;
        // The range must lie inside the pack that was fetched.
        const int32_t packSize = LocalFileManager::GetFileSize(GetInstallFilePath(PackFileName(piece.PatchFileIndex)));
        // Written as a subtraction so that offset plus size cannot overflow. In a pack of 1000
        // bytes a piece of 300 may start at 700 but not at 701. A pack that is absent has a
        // negative size and ends here as well.
        if (packSize < 0 || piece.FileOffset > packSize - piece.FileSize) {
            DebugLog("RemoteFileSystemInstaller::ExpandPackFiles: %s lies outside its pack",
                     Narrow(entry.FileName).c_str());
            return true;
        }
    }
    // The pieces are read from their packs as they are inflated, never gathered in memory, and a
    // slice of a piece at a time, so that a stop ends a large file too: the input then ends early.
    uint32_t next = first;
    int32_t sliced = 0;
    const auto nextSlice = [&](LocalFileManager::FileRange& range) {
        // Steps past a piece that is fully handed out, and past pieces of size 0, which match
        // sliced at 0 straight away; an empty range is never given to the inflater.
        while (next <= last && packFileEntries_[next].FileSize == sliced) {
            ++next;
            sliced = 0;
        }
        // False ends the input. After the last piece that is the normal end; on a stop the stream
        // is cut short, inflating fails and the code below tells the two apart by asking stopped
        // again.
        if (next > last || stopped()) {
            return false;
        }
        const PackFileEntry& piece = packFileEntries_[next];
        // A piece of two and a half slices goes out as two full ones and a half, each starting
        // where the one before ended.
        const int32_t count = std::min(ExpandSliceBytes, piece.FileSize - sliced);
        range = {GetInstallFilePath(PackFileName(piece.PatchFileIndex)), piece.FileOffset + sliced, count};
        sliced += count;
        return true;
    };
    // A name the table lists twice is staged again only once its first content is in place.
    placer.WaitUntilFree(staged);
    Md5 written;
    // No bytes at all are not a valid zlib stream, so a file without content is written directly.
    // The MD5 is gathered as the data is written and needs no second read.
    const bool inflated = empty ? LocalFileManager::WriteBufferToFile(nullptr, 0, staged)
                                : LocalFileManager::InflateRangesToFile(nextSlice, staged,
                                                                        std::numeric_limits<int32_t>::max(),
                                                                        &written) == 0;
    if (!inflated) {
        // A partly written staging file is removed whether the cause was a stop or bad data.
        LocalFileManager::DeleteFile(staged, false);
        if (stopped()) {
            return false;
        }
        DebugLog("RemoteFileSystemInstaller::ExpandPackFiles: %s does not inflate", Narrow(entry.FileName).c_str());
        return true;
    }
    DebugLog("RemoteFileSystemInstaller::ExpandPackFiles: Expanded %s, uncompressed size is %d", Narrow(target).c_str(),
             LocalFileManager::GetFileSize(staged));
    // The digest has to be closed before its text is taken. For an empty file nothing was fed in,
    // and it is the digest of no data.
    written.Final();
    InstallWrittenFile(placer, staged, target, String(), written.ToHexString(),
                       "RemoteFileSystemInstaller::ExpandPackFiles", entry.FileName, {});
    return true;
}

// Inflates a whole zlib stream held in memory into a malloc block that out owns. Z_OK comes only
// when the stream's end was reached; input that runs out earlier, empty input included, gives
// Z_DATA_ERROR with the length produced so far. After other errors outLength is 0, though out may
// still hold a block.
int32_t RemoteFileSystemInstaller::InflateBuffer(const uint8_t* source, uint32_t sourceLength, HeapBytes& out,
                                                 int32_t& outLength)
{
    out.reset();
    outLength = 0;
    ZlibInflater inflater;
    if (inflater.Started() != Z_OK) {
        return inflater.Started();
    }
    std::size_t capacity = inflateGrowthBytes;
    out.reset(static_cast<uint8_t*>(std::malloc(capacity)));
    if (!out) {
        return Z_MEM_ERROR;
    }
    std::size_t produced = 0;
    const ZlibInflater::Sink append = [&](const uint8_t* bytes, uint32_t count) {
        // The buffer grows by one step per call, which relies on the inflater handing over no more
        // than 1 MiB at a time.
        if (produced + count > capacity) {
            // The length is a 32-bit count.
            if (capacity + inflateGrowthBytes > std::numeric_limits<int32_t>::max()) {
                // Reached when 2047 MiB are not enough: one more step would make 2147483648 bytes,
                // one above the largest int32_t.
                return Z_MEM_ERROR;
            }
            auto* grown = static_cast<uint8_t*>(std::realloc(out.get(), capacity + inflateGrowthBytes));
            // On failure realloc leaves the old block alive, and out still owns and frees it.
            if (grown == nullptr) {
                return Z_MEM_ERROR;
            }
            // The old block now belongs to realloc's result; a plain reset would free it a second
            // time.
            static_cast<void>(out.release());
            out.reset(grown);
            capacity += inflateGrowthBytes;
        }
        std::memcpy(out.get() + produced, bytes, count);
        produced += count;
        return Z_OK;
    };
    for (uint32_t offset = 0; offset < sourceLength; offset += ZlibInflater::ChunkBytes) {
        const int status =
            inflater.Inflate(source + offset, std::min(ZlibInflater::ChunkBytes, sourceLength - offset), append);
        // Bytes of the source after the stream's end are ignored.
        if (status == Z_STREAM_END) {
            outLength = static_cast<int32_t>(produced);
            return Z_OK;
        }
        if (status != Z_OK) {
            return status;
        }
    }
    // The source is used up but the stream has not ended, so it was cut short.
    outLength = static_cast<int32_t>(produced);
    return Z_DATA_ERROR;
}

int32_t RemoteFileSystemInstaller::InflateBuffer(const Array<uint8_t>& source, HeapBytes& out, int32_t& outLength)
{
    return InflateBuffer(source.Data(), source.Count(), out, outLength);
}

// Fetches the compressed table and has ParseXMLIntoFileList read it on the same thread. The
// preparatory work is BeginInstall when the run starts here, and nothing when it comes from the
// expansion.
void RemoteFileSystemInstaller::DownloadFileTOC(std::function<String()> first)
{
    DebugLog("RemoteFileSystemInstaller::DownloadFileTOC");
    state_ = DownloadingToc;
    tocThread_ = FetchOwnFile(u"FILETOC.COM", std::move(first),
                              [this](const auto& stopped) { return ParseXMLIntoFileList(stopped); });
}

void RemoteFileSystemInstaller::RunFileDownloads()
{
    DebugLog("RemoteFileSystemInstaller::RunFileDownloads");
    state_ = DownloadingInitialFiles;
    NextList next = TakeNextList();
    // An earlier run that was stopped or closed part-way may have left them, also beside files
    // that are current by now and so are never fetched again. The downloads need not wait: what
    // one of them writes is passed over.
    fileThread_ = StartList(std::move(next.items), {}, LeftoverSweep(std::move(next.tableNames)), [this](const auto&) {
        // Runs on the file thread after every initial file was found in place. Only when the
        // markers are written is the list of remaining files put into next_, where
        // RunRemainingFileDownloads picks it up.
        const String failure = OnInitialFilesDone();
        if (failure.IsEmpty()) {
            ListRemainingFiles();
        }
        return failure;
    });
}

// Runs on the table's thread: inflates FILETOC.COM to FILETOC.XML, enters every listed file into
// the file table and leaves in next_ only the initial files that are not yet in place.
String RemoteFileSystemInstaller::ParseXMLIntoFileList(const std::function<bool()>& stopped)
{
    DebugLog("RemoteFileSystemInstaller::ParseXMLIntoFileList");
    const String tocPath = GetInstallFilePath(String(u"FILETOC.XML"));
    if (LocalFileManager::InflateFile(GetInstallFilePath(String(u"FILETOC.COM")), tocPath, TableLimitBytes) != 0) {
        // Bad data says no system error; a table that could not be written does.
        return errno != 0 ? RecordFailure(u"FILETOC.XML")
                          : String(u"FILETOC.COM could not be inflated into a table of at most 64 MiB");
    }
    FileToc table;
    String error;
    if (!ReadTable(tocPath, ParseFileToc, table, error, stopped)) {
        return String(u"FILETOC.XML ") + error;
    }
    primaryBinaryName_ = table.PrimaryBinaryName;
    RemoteFileSystemInfo& info = *fileSystem_->GetInfo();
    next_ = NextList();
    // Fetched again with the remaining files, and not in the table when PACKS.DONE spared its step.
    next_.tableNames = {String(u"INITIALPACKS.XML")};
    // One more than the table's files, for the name already in the list.
    next_.tableNames.reserve(table.Files.Count() + 1);
    for (DownloadItem& item : table.Files) {
        // A stop ends the read here too: the next install fills the file table afresh.
        if (stopped()) {
            return String();
        }
        // Entered whether initial or not: ListRemainingFiles later picks the rest from the file
        // table, and the sweep for leftovers needs all the names.
        info.AddFile(item);
        next_.tableNames.push_back(item.FileName);
        if (!item.bIsInitial) {
            continue;
        }
        DebugLog("Startup TOC FileName %s IsDiff %d Meta %s", Narrow(item.FileName).c_str(), 0,
                 Narrow(item.MetaTag).c_str());
        if (fileSystem_->CheckFileState(item.FileName) == 1) {
            DebugLog("Already Had %s", Narrow(item.FileName).c_str());
            continue;
        }
        // The patch is chosen where the installed file is read, by the download: until then the
        // file counts at its listed size (StepTotal).
        next_.items.Add(item);
        next_.bytesTotal += item.GetDownloadSize();
    }
    return String();
}

void RemoteFileSystemInstaller::RunRemainingFileDownloads()
{
    DebugLog("RemoteFileSystemInstaller::RunFileDownloads");
    if (fileThread_) {
        // The initial files' thread has finished its work by now; its exit is awaited before the
        // slot takes the next thread.
        fileThread_->WaitForExit();
        fileThread_.reset();
    }
    state_ = DownloadingRemainingFiles;
    // The count is copied into the work, so OnComplete judges by the value this run began with and
    // the thread does not read checksSeen_.
    fileThread_ = StartList(TakeNextList().items, {}, {},
                            [this, seen = checksSeen_](const auto&) { return OnComplete(seen); });
}

// Runs at the end of the initial files' thread. It goes through the whole file table, so whatever
// earlier steps added without the initial mark is listed as well. Files already in place are not
// filtered out here and count in the total.
void RemoteFileSystemInstaller::ListRemainingFiles()
{
    next_ = NextList();
    // The thread starts from the end: the "SKM" files first, then the "TFC" files, then the rest.
    Array<DownloadItem> skm;
    Array<DownloadItem> tfc;
    Array<DownloadItem>& list = next_.items;
    for (const DownloadItem& item : fileSystem_->GetInfo()->GetFileTable()) {
        if (item.bIsInitial) {
            continue;
        }
        Array<DownloadItem>& group = item.FileName.EndsWith(String(u"SKM"))   ? skm
                                     : item.FileName.EndsWith(String(u"TFC")) ? tfc
                                                                              : list;
        group.Add(item);
        next_.bytesTotal += item.GetDownloadSize();
    }
    // With A and B in the rest, T in the second group and S in the first, the list becomes A, B,
    // T, S and is worked off as S, T, B, A.
    for (const Array<DownloadItem>* group : {&tfc, &skm}) {
        for (const DownloadItem& item : *group) {
            list.Add(item);
        }
    }
}

// Writes the two marker files once the initial files are in place, then makes the primary binary
// executable; the first that cannot be written gives the step its reason.
String RemoteFileSystemInstaller::OnInitialFilesDone()
{
    if (!WriteVersionsBlob()) {
        return RecordFailure(u"Versions.blob");
    }
    if (!WritePrimaryBinaryMarker()) {
        return RecordFailure(u"PRIMARYBINARY");
    }
    MakePrimaryExecutable();
    return String();
}

// Closes the run on the file thread. The order matters: sync, then the version record, then the
// flag, so the record never reaches the disk ahead of what it vouches for.
String RemoteFileSystemInstaller::OnComplete(uint64_t checksSeen)
{
    // Every file's content and name is on the disk already, the records' only once this sync ends.
    if (!LocalFileManager::SyncFileSystemOf(fileSystem_->GetLocalPath())) {
        return RecordFailure(u"INSTALLEDVERV2");
    }
    // A cache check asked for since the run began has not seen all that the record would claim:
    // instead of the record, the run is judged again (CrossedByCacheCheck).
    const std::optional<bool> written =
        fileSystem_->WriteVersionUnlessCacheChecked(checksSeen, [this] { return WriteInstalledVersion(); });
    // No value means a cache check came in between and nothing was written. The empty text is no
    // success either: versionRecorded_ stays false, so FollowStep sees the crossing and runs the
    // install again.
    if (!written) {
        return String();
    }
    if (!*written) {
        return RecordFailure(u"INSTALLEDVERV2");
    }
    // Set only after the record is written; from now on CrossedByCacheCheck answers false and the
    // step can end as Complete.
    versionRecorded_ = true;
    MakePrimaryExecutable();
    RemoveSlotFiles();
    return String();
}

// Fetches one of the installer's own tables as a list of a single item, then runs the given work
// on it. The item enters the file table with the target's version path, which its URL is chosen
// by.
std::unique_ptr<DownloadFileListThread> RemoteFileSystemInstaller::FetchOwnFile(const char16_t* fileName,
                                                                               std::function<String()> first,
                                                                               ThenWork then)
{
    DownloadItem item;
    item.FileName = String(fileName);
    item.FileVersionPath = versionText_;
    fileSystem_->GetInfo()->AddFile(item);
    Array<DownloadItem> list;
    list.Add(item);
    const String path = GetInstallFilePath(item.FileName);
    const auto clear = [path, name = item.FileName, first = std::move(first)] {
        // The preparatory work comes before the delete; if it gives a reason, the old copy is left
        // where it is.
        const String reason = first ? first() : String();
        // A copy of an earlier version must not stand in for one that could not be fetched. What is
        // no regular file is named as such next.
        if (reason.IsEmpty() && !LocalFileManager::DeleteFile(path, false)) {
            // Taken at once, as the call below may change errno.
            const int error = errno;
            if (LocalFileManager::IsRegularOrAbsent(path)) {
                return LocalFailureText(u"remove", name, error);
            }
        }
        return reason;
    };
    return StartList(std::move(list), clear, {}, std::move(then));
}

// Creates and starts a step's thread with up to three pieces of work: one before the downloads,
// one alongside them in slices, and one after them. The caller keeps the thread in a member, since
// StopThreads must be able to end it while this object lives.
std::unique_ptr<DownloadFileListThread> RemoteFileSystemInstaller::StartList(Array<DownloadItem> items,
                                                                             std::function<String()> first,
                                                                             std::function<bool()> alongside,
                                                                             ThenWork then)
{
    // Each step gives its files their full number of attempts, the first of them at once.
    fileSystem_->GetDownloadManager()->ResetFileErrorCounts();
    DownloadFileListThread::OwnerWork work{
        std::move(first), std::move(alongside),
        [this, then](const Array<DownloadItem>& list, const DownloadFileListThread::Stopped& stopped) {
            const String missing = NotInPlace(list, stopped);
            // The follow-up work runs only if every file is in place, no stop was asked for and
            // there is such work. In the other cases the first missing file's reason, or an empty
            // text, is the result.
            return !missing.IsEmpty() || stopped() || !then ? missing : then(stopped);
        }};
    auto thread =
        std::make_unique<DownloadFileListThread>(fileSystem_->GetDownloadManager(), std::move(items), std::move(work));
    thread->Start();
    return thread;
}

// Gives the reason for the first file that is not in place, or an empty text. Being stopped also
// gives an empty text, so the caller has to ask stopped itself before taking it for success.
String RemoteFileSystemInstaller::NotInPlace(const Array<DownloadItem>& items,
                                             const std::function<bool()>& stopped) const
{
    for (const DownloadItem& item : items) {
        if (stopped()) {
            return String();
        }
        // The installer's own tables carry no MD5: being there is all that can be known.
        const bool inPlace = item.MD5.IsEmpty()
                                 ? LocalFileManager::GetFileSize(GetInstallFilePath(item.FileName)) >= 0
                                 : fileSystem_->CheckFileState(item.FileName) == 1;
        if (!inPlace) {
            // A local reason kept by the download manager says more than the general text, so it
            // is preferred.
            const String refused = fileSystem_->GetDownloadManager()->GetLocalFailure(item.FileName);
            return refused.IsEmpty() ? String(u"could not install ") + PrintableName(item.FileName) : refused;
        }
    }
    return String();
}

// Gives work to be called again and again until it returns false, each call handling at most
// LeftoverSliceFiles names so that a stop can come in between. If a slice were 100, 250 names
// would take three calls: true, true, false.
std::function<bool()> RemoteFileSystemInstaller::LeftoverSweep(std::vector<String> names) const
{
    return [this, names = std::move(names), next = std::size_t{0}]() mutable {
        const std::size_t end = std::min(names.size(), next + LeftoverSliceFiles);
        RemoteFileDownloadManager& manager = *fileSystem_->GetDownloadManager();
        for (; next < end; ++next) {
            manager.RemoveLeftoversOf(names[next]);
        }
        if (next < names.size()) {
            return true;
        }
        // Reached once, after the last name; with no names at all the first call comes straight
        // here.
        RemoveSlotFiles();
        return false;
    };
}

// Ends the run with a reason. The failed_ mark sets this apart from a plain stop:
// GetProgressFraction then keeps the last figure instead of falling to 0.
void RemoteFileSystemInstaller::Fail(const String& reason)
{
    statusText_ = String(u"Install failed: ") + reason;
    state_ = Stopped;
    failed_ = true;
    DebugLog("RemoteFileSystemInstaller: %s", Narrow(statusText_).c_str());
}

void RemoteFileSystemInstaller::MakePrimaryExecutable() const
{
    if (primaryBinaryName_.IsEmpty()) {
        return;
    }
    const String path = PrimaryBinaryPath(fileSystem_->GetLocalPath(), primaryBinaryName_);
    // An empty path means the name gave no usable place in the install folder, and nothing is
    // changed.
    if (!path.IsEmpty()) {
        LocalFileManager::MakeExecutable(path);
    }
}

void RemoteFileSystemInstaller::RemoveSlotFiles() const
{
    fileSystem_->GetDownloadManager()->RemoveIdleSlotFiles(DownloadFileListThread::SlotCount);
}

// The figure runs from 0 to 100. It is StepProgress held to its highest value within one install;
// a cancelled or plainly stopped install shows 0.
float RemoteFileSystemInstaller::GetProgressFraction(float lastShown)
{
    if (state_ == Stopped && failed_) {
        return progressShown_;
    }
    const float progress = StepProgress(lastShown);
    if (state_ == Cancelled || state_ == Stopped) {
        return progress;
    }
    // Within one install the figure only grows: a download started again or a step with nothing
    // to fetch never takes back what was shown.
    progressShown_ = std::max(progressShown_, progress);
    return progressShown_;
}

// Splits the whole into fixed bands: packs 0 to 15, expansion 15 to 20, initial files 20 to 25,
// remaining files 25 to 100.
float RemoteFileSystemInstaller::StepProgress(float lastShown)
{
    switch (state_) {
    case DownloadingPacks:
        return packThread_ ? Band(0.0f, 15.0f, packThread_->GetBytesDone(), bytesTotal_) : 0.0f;
    case ExpandingPacks: {
        const auto count = static_cast<int32_t>(packFileEntries_.Count());
        const int32_t index = packExpandIndex_.load();
        // Counts entries, not bytes: index 2 of 8 gives 15 + 5 * 0.25 = 16.25.
        return count > 0 && index < count ? Band(15.0f, 5.0f, index, count) : 0.0f;
    }
    case DownloadingToc:
        // A figure above 0 on entering this step is taken to mean that the pack steps ran, so the
        // initial files' band begins at 20. Otherwise it covers 0 to 5.
        packsDoneThisRun_ = packsDoneThisRun_ || lastShown > 0.0f;
        return lastShown;
    case DownloadingInitialFiles:
        return fileThread_ ? Band(packsDoneThisRun_ ? 20.0f : 0.0f, 5.0f, fileThread_->GetBytesDone(), StepTotal())
                           : 0.0f;
    case DownloadingRemainingFiles:
        return fileThread_ ? Band(25.0f, 75.0f, fileThread_->GetBytesDone(), StepTotal()) : 0.0f;
    case InitialFilesDone:
        return 25.0f;
    case Complete:
        return 100.0f;
    default:
        return 0.0f;
    }
}

int64_t RemoteFileSystemInstaller::StepTotal() const
{
    // Files are counted at their listed size until the download picks a patch. If 1000 bytes are
    // listed and a file of 300 is patched with 40, the 260 spared leave 740. The file thread must
    // exist; callers check that first.
    return bytesTotal_ - fileThread_->GetBytesSparedByPatches();
}

int64_t RemoteFileSystemInstaller::GetBytesTotal(int32_t lastShown) const
{
    switch (state_) {
    case DownloadingPacks:
        return packThread_ ? bytesTotal_ : 0;
    case ExpandingPacks:
        // During the expansion the two figures count pack entries instead of bytes, here and in
        // GetBytesDone.
        return packExpandIndex_.load() < static_cast<int32_t>(packFileEntries_.Count()) ? packFileEntries_.Count()
                                                                                         : 0;
    case DownloadingInitialFiles:
    case DownloadingRemainingFiles:
        return fileThread_ ? StepTotal() : 0;
    case DownloadingToc:
    case InitialFilesDone:
    case Complete:
        // These states have no count of their own, so the caller's last figure stays on show.
        return lastShown;
    default:
        return 0;
    }
}

int64_t RemoteFileSystemInstaller::GetBytesDone(int32_t lastShown) const
{
    switch (state_) {
    case DownloadingPacks:
        return packThread_ ? packThread_->GetBytesDone() : 0;
    case ExpandingPacks: {
        const int32_t index = packExpandIndex_.load();
        // The position of the file being expanded, which equals the number of entries already
        // dealt with.
        return index < static_cast<int32_t>(packFileEntries_.Count()) ? index : 0;
    }
    case DownloadingInitialFiles:
    case DownloadingRemainingFiles:
        return fileThread_ ? fileThread_->GetBytesDone() : 0;
    case DownloadingToc:
    case InitialFilesDone:
    case Complete:
        return lastShown;
    default:
        return 0;
    }
}

} // namespace NexluminaBootStrapper
