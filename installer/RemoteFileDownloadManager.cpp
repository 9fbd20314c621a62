#include "installer/RemoteFileDownloadManager.h"

#include "base/Clock.h"
#include "base/CriticalSectionLock.h"
#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/BinaryPatchApplier.h"
#include "installer/DecompressionThread.h"
#include "installer/LocalFileDigest.h"
#include "installer/PatchingThread.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "installer/ReplacedFileCloser.h"
#include "installer/StagedFile.h"
#include "installer/XmlTables.h"
#include "net/RequestHeader.h"
#include "net/WebClientBSD.h"
#include "net/WebClientFactory.h"
#include "net/WebClientResponse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// A compressed or patch download's body while its stage waits for it or works on it, out of the
// way of the slot's next download.
String BodyPathOf(const String& target)
{
    return target + u".DOWNLOAD";
}

// Deleted here, its content freed off this thread: freeing a large file's blocks can wait for the
// disk. Most of the names are not there (what earlier runs may have left, a slot's file moved on
// to its stage): one look finds that, a link that leads nowhere being there.
void Discard(const String& path)
{
    struct stat status {};
    if (::lstat(ToSystemPath(path).c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        return;
    }
    const ReplacedFileCloser::Held content = ReplacedFileCloser::Instance().Hold(path);
    LocalFileManager::DeleteFile(path, false);
}

// The file a transfer was writing goes. The client lets go of it first; one that waited for its
// attempt has none.
void DropTransfer(std::unique_ptr<WebClient> client)
{
    const String fetched = client->GetDownloadFilePath();
    client.reset();
    if (!fetched.IsEmpty()) {
        Discard(fetched);
    }
}

// What a download that ends unfinished leaves: the body its stage did not take, or the file its
// transfer was writing. A stage that ran cleans up after itself.
void DropLeftovers(ActiveDownload& download)
{
    if (download.bWritten.load(std::memory_order_acquire) || download.bPatchApplied.load(std::memory_order_acquire)) {
        return;
    }
    if (download.bQueuedForDecompression || download.bApplyingPatch) {
        Discard(download.BodyPath);
        return;
    }
    DropTransfer(std::move(download.Client));
}

// A compressed file or a patch: its body is a stage's input.
bool IsStaged(const ActiveDownload& download)
{
    return download.bCompressed || download.bIsPatch;
}

// The stage may take more than its workers can start at once, so that they never wait for a
// download; past that a finished download keeps its slot.
bool HasRoomFor(const DownloadStagePool& pool)
{
    return pool.GetBacklog() <= static_cast<uint32_t>(pool.GetWorkerCount());
}

// A request's steps that can follow each other at once, such as sending the request once a
// loopback connection has opened and handing the body to the receiving thread once the header has
// been read, are taken in one tick rather than one a tick.
bool PollFinished(WebClient& client)
{
    constexpr int pollsPerTick = 3;
    for (int poll = 0; poll < pollsPerTick; ++poll) {
        if (client.Poll()) {
            return true;
        }
    }
    return false;
}

float Fraction(const ActiveDownload& download)
{
    const int32_t size = download.GetDownloadSize();
    return size > 0 ? static_cast<float>(download.GetBytesReceived()) / static_cast<float>(size) : 0.0f;
}

// The folders of a path in its system form, judged one after the other without following a link:
// the first few each by a look at its whole path, the path cut short in place, and those deeper
// each below the folder before it, opened, so that a look costs the time of its own part however
// deep it lies.
class FolderWalk {
public:
    enum class Found { Folder, Absent, Other };

    explicit FolderWalk(std::string path) : path_(std::move(path)) {}
    ~FolderWalk()
    {
        if (folder_ >= 0) {
            ::close(folder_);
        }
    }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // What the folder of the path whose last part runs from begin to end is; it lies below the
    // folder looked at before. Below anything but a folder nothing more is looked at.
    Found Look(std::size_t begin, std::size_t end)
    {
        if (found_ == Found::Folder) {
            found_ = ++looks_ <= wholePathLooks ? AtWholePath(end) : Below(begin, end);
            above_ = end;
        }
        return found_;
    }

private:
    // Deeper folders are walked to: each look at a whole path walks all the folders above it.
    static constexpr int wholePathLooks = 8;

    static Found Failed(int error) { return error == ENOENT || error == ENOTDIR ? Found::Absent : Found::Other; }

    Found AtWholePath(std::size_t end)
    {
        const char kept = std::exchange(path_[end], '\0');
        struct stat status {};
        const int looked = ::lstat(path_.c_str(), &status);
        const int error = errno;
        path_[end] = kept;
        if (looked != 0) {
            return Failed(error);
        }
        return S_ISDIR(status.st_mode) ? Found::Folder : Found::Other;
    }

    Found Below(std::size_t begin, std::size_t end)
    {
        constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        if (folder_ < 0) {
            const char kept = std::exchange(path_[above_], '\0');
            folder_ = ::open(path_.c_str(), flags);
            path_[above_] = kept;
            if (folder_ < 0) {
                return Found::Other;
            }
        }
        const int entered = ::openat(folder_, path_.substr(begin, end - begin).c_str(), flags);
        if (entered < 0) {
            // A link, also one to a folder, or anything else there is no folder.
            return errno == ENOENT ? Found::Absent : Found::Other;
        }
        ::close(folder_);
        folder_ = entered;
        return Found::Folder;
    }

    std::string path_;
    Found found_ = Found::Folder;
    int looks_ = 0;
    // Where the path of the folder looked at last ends; the folder itself, once opened.
    std::size_t above_ = 0;
    int folder_ = -1;
};

// The name up to the end of its folder of that number (from 1).
String FolderOfName(const String& name, int32_t folders)
{
    std::size_t folderEnd = name.Length();
    int32_t seen = 0;
    AnyNamedPart(name.View(), [&](std::u16string_view, std::size_t end) {
        folderEnd = end;
        return ++seen == folders;
    });
    return String(static_cast<uint32_t>(folderEnd), name.CStr());
}

// The name up to the end of its last folder; empty for a name of the install folder itself.
std::u16string_view FolderOf(std::u16string_view name)
{
    std::size_t folderEnd = 0;
    AnyNamedPart(name, [&](std::u16string_view, std::size_t end) {
        folderEnd = end < name.size() ? end : folderEnd;
        return false;
    });
    return name.substr(0, folderEnd);
}

// The first folder of the name, below the install folder, where something other than a folder
// lies: a link there would lead what is written below it out of the folder. A part that a
// separator follows names a folder, also where an empty or "." part follows it, so that a path
// that ends in them is not judged through a link. Below a folder that is not there no other is;
// one whose path is longer than the system takes cannot be made.
String FirstNotFolder(const String& folder, const String& name)
{
    const std::string systemFolder = ToSystemPath(folder);
    const std::string systemName = ToSystemPath(name);
    FolderWalk walk(systemFolder + systemName);
    int32_t folders = 0;
    const bool found = AnyNamedPart(std::string_view(systemName), [&](std::string_view part, std::size_t end) {
        if (end == systemName.size()) {
            return false;
        }
        ++folders;
        const std::size_t begin = systemFolder.size() + end - part.size();
        return systemFolder.size() + end >= PATH_MAX ||
               walk.Look(begin, systemFolder.size() + end) == FolderWalk::Found::Other;
    });
    return found ? FolderOfName(name, folders) : String();
}

// What lies at the names of one folder, from one listing of it, so that judging many of its names
// takes no look at each. A folder is listed only for a run of names that pays for it: one of at
// least ListedRunNames names, with at most EntriesPerName entries for each; else, and for a name
// the listing cannot tell, the name is looked at itself.
class FolderEntries {
public:
    static constexpr std::size_t ListedRunNames = 32;
    static constexpr std::size_t EntriesPerName = 8;

    FolderEntries() = default;
    FolderEntries(const std::string& systemFolder, std::size_t names)
    {
        if (names < ListedRunNames) {
            return;
        }
        // The folders above it have been judged; one that is itself a link is not listed.
        const int descriptor =
            ::open(systemFolder.empty() ? "." : systemFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            return;
        }
        DIR* const folder = ::fdopendir(descriptor);
        if (folder == nullptr) {
            ::close(descriptor);
            return;
        }
        const std::size_t most = names * EntriesPerName;
        bool whole = true;
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            if (kinds_.size() == most) {
                whole = false;
                break;
            }
            kinds_.emplace(entry->d_name, entry->d_type);
        }
        listed_ = whole && errno == 0;
        ::closedir(folder);
        if (!listed_) {
            kinds_.clear();
        }
    }

    // Whether the name in the folder is a regular file or nothing, when the listing tells.
    std::optional<bool> IsRegularOrAbsent(const std::string& name) const
    {
        if (!listed_ || name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) {
            return std::nullopt;
        }
        const auto found = kinds_.find(name);
        if (found == kinds_.end() || found->second == DT_REG) {
            return true;
        }
        return found->second == DT_UNKNOWN ? std::nullopt : std::optional<bool>(false);
    }

private:
    bool listed_ = false;
    std::unordered_map<std::string, unsigned char> kinds_;
};

} // namespace

String RemoteFileDownloadManager::SlotTemporaryPath(const String& folder, int32_t slot)
{
    return folder + u"TEMPFILE" + IntToString(slot);
}

std::array<String, 4> RemoteFileDownloadManager::StagingPathsOf(const String& path)
{
    return {StagingPathOf(path), BodyPathOf(path), PatchedPathOf(path), ReplacementPathOf(InfoPathOf(path))};
}

std::vector<String> RemoteFileDownloadManager::NamesTouchedBy(const String& fileName)
{
    std::vector<String> names = {fileName, InfoPathOf(fileName)};
    for (const String& staged : StagingPathsOf(fileName)) {
        names.push_back(staged);
    }
    return names;
}

RemoteFileDownloadManager::RemoteFileDownloadManager(RemoteFileSystem* fileSystem, WebClientFactory* clients)
    : fileSystem_(fileSystem), clients_(clients)
{
}

// Nothing may still work on a record when the table goes, and nothing of a download that did not
// end stays in the folder.
RemoteFileDownloadManager::~RemoteFileDownloadManager()
{
    for (DownloadStagePool* pool : {static_cast<DownloadStagePool*>(decompressor_.get()),
                                    static_cast<DownloadStagePool*>(patcher_.get())}) {
        if (pool != nullptr) {
            pool->Stop();
            pool->WaitForExit();
        }
    }
    placer_.WaitUntilPlaced();
    for (const std::unique_ptr<ActiveDownload>& download : downloads_) {
        DropLeftovers(*download);
    }
}

int32_t RemoteFileDownloadManager::AddDownload(const String& fileName, int32_t slot, bool canCancel,
                                               DownloadItem* started)
{
    RemoteFileSystemInfo* info = fileSystem_->GetInfo();
    if (!info->IsReady()) {
        CountFailure(fileName);
        return NotReady;
    }
    DownloadItem item;
    if (!info->FindFile(fileName, item)) {
        CountFailure(fileName);
        return NotInFileTable;
    }
    if (IsDownloading(fileName) || (slot != NoSlot && IsSlotActive(slot))) {
        return AlreadyActive;
    }
    InteralDownloadFile(item, slot, canCancel, false);
    if (started != nullptr) {
        *started = std::move(item);
    }
    return Started;
}

void RemoteFileDownloadManager::InteralDownloadFile(DownloadItem& item, int32_t slot, bool canCancel, bool lockHeld)
{
    DebugLog("RemoteFileDownloadManager::InteralDownloadFile File %s", WideToAnsi(item.FileName.CStr()).Get());
    std::unique_ptr<WebClient> client = NewClient();
    // Only a stage that put the listed content in place changes the file of a checked item, and
    // such an item is not started again.
    if (!item.bPatchChecked && IsCurrent(item)) {
        return;
    }

    auto download = std::make_unique<ActiveDownload>(item, std::move(client), slot, canCancel,
                                                     item.CompressedFileSize != 0);
    const String target = TargetOf(*download);
    std::optional<CriticalSectionLock> hold;
    if (!lockHeld) {
        // Neither the slot nor the name is in flight: nothing else uses the target.
        if (IsStaged(*download)) {
            Discard(target);
        }
        hold.emplace(lock_);
    }
    const FileFailures* failures = fileErrors_.Find(item.FileName);
    const bool due = failures == nullptr || GetTimeSeconds() >= failures->retryAt;
    // Under the caller's lock a target still to be cleared waits for a tick, which clears it
    // outside the lock.
    if (due && (!lockHeld || !IsStaged(*download))) {
        SendRequest(*download, target);
    } else {
        download->bWaiting = true;
        download->RequestAt = failures != nullptr ? failures->retryAt : 0.0;
    }
    downloads_.push_back(std::move(download));
}

bool RemoteFileDownloadManager::IsCurrent(DownloadItem& item)
{
    const String localPath = fileSystem_->GetLocalPath() + item.FileName;
    LocalFileDigest installed(localPath);
    fileSystem_->ChoosePatch(item, installed);
    if (installed.Size() != item.GetFileSize() || installed.Text().IsEmpty() || installed.Text() != item.MD5) {
        return false;
    }
    const bool recorded = WriteInfoFile(localPath, installed.Text());
    const int error = errno;
    const CriticalSectionLock hold(lock_);
    lastVerifiedFile_ = item.FileName;
    // Current, so not fetched: the step that checks its record tells why it has none.
    if (!recorded) {
        FileFailures* failures = fileErrors_.Find(item.FileName);
        if (failures == nullptr) {
            failures = fileErrors_.Set(item.FileName, FileFailures());
        }
        failures->localFailure = LocalFailureText(u"write", InfoPathOf(item.FileName), error);
    }
    return true;
}

String RemoteFileDownloadManager::TargetOf(const ActiveDownload& download) const
{
    const String folder = fileSystem_->GetLocalPath();
    const String localPath = folder + download.Item.FileName;
    // Without a slot (a file fetched again after its stage failed) there is no slot's file to share.
    return !IsStaged(download)        ? StagingPathOf(localPath)
           : download.Slot == NoSlot ? BodyPathOf(localPath)
                                     : SlotTemporaryPath(folder, download.Slot);
}

void RemoteFileDownloadManager::SendRequest(ActiveDownload& download, const String& target)
{
    download.bWaiting = false;
    // Only a plain file's MD5 is asked for: the stages take theirs from what they write.
    download.Client->SetDownloadFile(target, IsStaged(download));
    download.Client->Request(WebClient::MethodGet, fileSystem_->GetInfo()->GetRemoteURL(download.Item),
                             RequestHeaderList(), 0.0f);
}

void RemoteFileDownloadManager::StartRequest(ActiveDownload& download, std::vector<FileWork>& work)
{
    const String target = TargetOf(download);
    if (IsStaged(download)) {
        AddFileWork(download, FileWork::Then::Request, target, work);
    } else {
        SendRequest(download, target);
    }
}

String RemoteFileDownloadManager::WhyNotRegular(const std::vector<String>& names) const
{
    const String folder = fileSystem_->GetLocalPath();
    // Where each name lies as the system takes it: its folder and its last part.
    std::vector<std::pair<std::string, std::string>> systemNames;
    systemNames.reserve(names.size());
    for (const String& name : names) {
        const std::string path = ToSystemPath(folder + name);
        const std::size_t separator = path.find_last_of('/');
        systemNames.emplace_back(separator == std::string::npos ? std::string()
                                 : separator == 0               ? std::string("/")
                                                                : path.substr(0, separator),
                                 separator == std::string::npos ? path : path.substr(separator + 1));
    }
    // The names of one file lie in one folder, which is judged once, and so do the names of a run
    // of them that lie in one folder.
    std::u16string judgedFolder;
    std::size_t listedRun = systemNames.size();
    FolderEntries entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const String& name = names[i];
        const std::u16string_view above = FolderOf(name.View());
        if (above != judgedFolder) {
            if (const String odd = FirstNotFolder(folder, name); !odd.IsEmpty()) {
                return PrintableName(odd) + u" is not a folder";
            }
            judgedFolder = above;
        }
        if (listedRun == systemNames.size() || systemNames[i].first != systemNames[listedRun].first) {
            std::size_t run = i + 1;
            while (run < systemNames.size() && systemNames[run].first == systemNames[i].first) {
                ++run;
            }
            entries = FolderEntries(systemNames[i].first, run - i);
            listedRun = i;
        }
        const std::optional<bool> listed = systemNames[i].first.size() + 1 + systemNames[i].second.size() < PATH_MAX
                                               ? entries.IsRegularOrAbsent(systemNames[i].second)
                                               : std::nullopt;
        if (!(listed ? *listed : LocalFileManager::IsRegularOrAbsent(folder + name))) {
            return PrintableName(name) + u" is not a regular file";
        }
    }
    return String();
}

bool RemoteFileDownloadManager::IsSlotActive(int32_t slot) const
{
    const CriticalSectionLock hold(lock_);
    return SlotRecord(slot) != nullptr;
}

bool RemoteFileDownloadManager::IsDownloading(const String& fileName) const
{
    const CriticalSectionLock hold(lock_);
    return NamedRecord(fileName) != nullptr;
}

std::vector<bool> RemoteFileDownloadManager::AreDownloading(const Array<String>& fileNames) const
{
    std::vector<bool> downloading;
    downloading.reserve(fileNames.Count());
    const CriticalSectionLock hold(lock_);
    FileNameMap<bool> inFlight;
    for (const std::unique_ptr<ActiveDownload>& download : downloads_) {
        inFlight.Set(download->Item.FileName, true);
    }
    for (uint32_t i = 0; i < fileNames.Count(); ++i) {
        downloading.push_back(inFlight.Find(fileNames[i]) != nullptr);
    }
    return downloading;
}

void RemoteFileDownloadManager::GetSlotBytes(int32_t slot, int32_t& bytes) const
{
    const CriticalSectionLock hold(lock_);
    if (const ActiveDownload* download = SlotRecord(slot)) {
        bytes = download->GetBytesReceived();
    }
}

void RemoteFileDownloadManager::CancelSlot(int32_t slot)
{
    const CriticalSectionLock hold(lock_);
    for (const std::unique_ptr<ActiveDownload>& download : downloads_) {
        if (download->Slot == slot && download->bCanCancel) {
            download->bCancelled = true;
        }
    }
}

uint32_t RemoteFileDownloadManager::GetActiveCount() const
{
    const CriticalSectionLock hold(lock_);
    return static_cast<uint32_t>(downloads_.size());
}

void RemoteFileDownloadManager::GetSlotShortText(int32_t slot, String& name, int32_t& bytes) const
{
    const CriticalSectionLock hold(lock_);
    const ActiveDownload* download = SlotRecord(slot);
    if (download == nullptr) {
        return;
    }
    bytes = download->GetBytesReceived();
    name = download->Item.FileName;
    if (download->Item.bUsePatch) {
        if (download->bApplyingPatch) {
            name += u" (APPLYING PATCH)";
        }
        name += u" (Patch)";
    }
}

String RemoteFileDownloadManager::GetSlotStatusText(int32_t slot) const
{
    const CriticalSectionLock hold(lock_);
    const ActiveDownload* download = SlotRecord(slot);
    if (download == nullptr) {
        return String(u"Verifying file: ") + lastVerifiedFile_;
    }
    const String& name = download->Item.FileName;
    if (!download->Item.bUsePatch) {
        return String(u"Downloading: ") + name;
    }
    if (download->bApplyingPatch) {
        return String(u"Applying Patch To: ") + name;
    }
    return String(u"Downloading: ") + name + u" (Patch)";
}

String RemoteFileDownloadManager::GetRetryStatusText() const
{
    const CriticalSectionLock hold(lock_);
    const ActiveDownload* next = nullptr;
    for (const std::unique_ptr<ActiveDownload>& download : downloads_) {
        if (download->bWaiting && !download->bCancelled && (next == nullptr || download->RequestAt < next->RequestAt)) {
            next = download.get();
        }
    }
    if (next == nullptr) {
        return String();
    }
    const FileFailures* failures = fileErrors_.Find(next->Item.FileName);
    // A count down never shows 0 s: the attempt is made when it would.
    const double seconds = std::max(1.0, std::ceil(next->RequestAt - GetTimeSeconds()));
    String text = String(u"Retrying ") + PrintableName(next->Item.FileName) + u" in " +
                  IntToString(static_cast<int32_t>(seconds)) + u" s (attempt " +
                  IntToString(static_cast<int32_t>(failures != nullptr ? failures->count : 0)) + u" of " +
                  IntToString(static_cast<int32_t>(FailuresBeforeGivingUp)) + u")";
    if (failures != nullptr && !failures->localFailure.IsEmpty()) {
        text += String(u": ") + failures->localFailure;
    }
    return text;
}

void RemoteFileDownloadManager::GetSlotProgress(int32_t slot, String& name, float& fraction) const
{
    const CriticalSectionLock hold(lock_);
    fraction = 0.0f;
    if (const ActiveDownload* download = SlotRecord(slot)) {
        name = download->Item.FileName;
        fraction = Fraction(*download);
    }
}

void RemoteFileDownloadManager::GetProgressForFile(const String& fileName, float& fraction) const
{
    const CriticalSectionLock hold(lock_);
    const ActiveDownload* download = NamedRecord(fileName);
    fraction = download != nullptr ? Fraction(*download) : 0.0f;
}

double RemoteFileDownloadManager::RetrySchedule::PauseAfter(uint32_t failures) const
{
    double pause = firstPauseSeconds;
    for (uint32_t failure = 1; failure < failures && pause < longestPauseSeconds; ++failure) {
        pause *= 2.0;
    }
    return std::min(pause, longestPauseSeconds);
}

uint32_t RemoteFileDownloadManager::GetFileErrorCount(const String& fileName) const
{
    const CriticalSectionLock hold(lock_);
    const FileFailures* failures = fileErrors_.Find(fileName);
    return failures != nullptr ? failures->count : 0;
}

String RemoteFileDownloadManager::GetLocalFailure(const String& fileName) const
{
    const CriticalSectionLock hold(lock_);
    const FileFailures* failures = fileErrors_.Find(fileName);
    return failures != nullptr ? failures->localFailure : String();
}

void RemoteFileDownloadManager::ResetFileErrorCounts()
{
    const CriticalSectionLock hold(lock_);
    fileErrors_ = {};
}

void RemoteFileDownloadManager::SetRetrySchedule(const RetrySchedule& schedule)
{
    const CriticalSectionLock hold(lock_);
    retrySchedule_ = schedule;
}

void RemoteFileDownloadManager::RemoveLeftoversOf(const String& fileName)
{
    if (IsDownloading(fileName) || !FirstNotFolder(fileSystem_->GetLocalPath(), fileName).IsEmpty()) {
        return;
    }
    const String path = fileSystem_->GetLocalPath() + fileName;
    for (const String& leftover : StagingPathsOf(path)) {
        Discard(leftover);
    }
    // Where earlier versions staged the ".INFO" record.
    Discard(StagingPathOf(InfoPathOf(path)));
}

void RemoteFileDownloadManager::RemoveIdleSlotFiles(int32_t slots)
{
    for (int32_t slot = 0; slot < slots; ++slot) {
        if (!IsSlotActive(slot)) {
            Discard(SlotTemporaryPath(fileSystem_->GetLocalPath(), slot));
        }
    }
}

void RemoteFileDownloadManager::Tick()
{
    std::vector<FileWork> work;
    const std::vector<ActiveDownload*> polled = StepRecords(work);
    EndTransfers(polled, PollTransfers(polled), work);
    WorkOnFiles(work);
}

std::vector<ActiveDownload*> RemoteFileDownloadManager::StepRecords(std::vector<FileWork>& work)
{
    std::vector<ActiveDownload*> polled;
    const CriticalSectionLock hold(lock_);
    // From the last record to the first: removals and the retries appended at the end leave the
    // records still to visit where they are.
    for (Records::size_type i = downloads_.size(); i-- > 0;) {
        ActiveDownload& download = *downloads_[i];
        if (download.bPolling || download.bFileWork) {
            continue;
        }
        if (download.bWritten.load(std::memory_order_acquire)) {
            EndStage(i, false);
        } else if (download.bPatchApplied.load(std::memory_order_acquire)) {
            EndStage(i, true);
        } else if (download.bQueuedForDecompression || download.bApplyingPatch) {
            ReleaseSlotIfRoom(download);
        } else if (download.bCancelled) {
            Drop(download, FileWork::Then::Withdraw, work);
        } else if (download.bWaiting) {
            if (GetTimeSeconds() >= download.RequestAt) {
                StartRequest(download, work);
            }
        } else {
            download.bPolling = true;
            polled.push_back(&download);
        }
    }
    return polled;
}

std::vector<ActiveDownload*> RemoteFileDownloadManager::PollTransfers(const std::vector<ActiveDownload*>& polled)
{
    std::vector<ActiveDownload*> ended;
    for (ActiveDownload* download : polled) {
        if (PollFinished(*download->Client)) {
            ended.push_back(download);
        }
    }
    return ended;
}

void RemoteFileDownloadManager::EndTransfers(const std::vector<ActiveDownload*>& polled,
                                             const std::vector<ActiveDownload*>& ended, std::vector<FileWork>& work)
{
    if (polled.empty()) {
        return;
    }
    const CriticalSectionLock hold(lock_);
    for (ActiveDownload* download : polled) {
        download->bPolling = false;
    }
    for (ActiveDownload* download : ended) {
        if (download->Client->GetStatus() == WebClientResponse::StatusFailed) {
            const int error = download->Client->GetFileError();
            download->Failure = error != 0 ? LocalFailureText(u"write", download->Item.FileName, error) : String();
            Drop(*download, FileWork::Then::Retry, work);
        } else {
            HandToStage(*download, work);
        }
    }
}

void RemoteFileDownloadManager::WorkOnFiles(std::vector<FileWork>& work)
{
    if (work.empty()) {
        return;
    }
    for (FileWork& item : work) {
        DoFileWork(item);
    }
    const CriticalSectionLock hold(lock_);
    for (FileWork& item : work) {
        FinishFileWork(item);
    }
}

void RemoteFileDownloadManager::HandToStage(ActiveDownload& download, std::vector<FileWork>& work)
{
    const String fetched = download.Client->GetDownloadFilePath();
    if (!IsStaged(download) || download.Slot == NoSlot) {
        download.BodyPath = fetched;
        StartStage(download);
        return;
    }
    download.BodyPath = BodyPathOf(fileSystem_->GetLocalPath() + download.Item.FileName);
    AddFileWork(download, FileWork::Then::Stage, fetched, work);
}

void RemoteFileDownloadManager::StartStage(ActiveDownload& download)
{
    if (download.bIsPatch) {
        StartPatching(download);
    } else {
        // A compressed file is inflated there, a plain one only verified and put in place.
        QueueDecompression(fileSystem_->GetLocalPath(), download);
    }
    ReleaseSlotIfRoom(download);
}

void RemoteFileDownloadManager::Drop(ActiveDownload& download, FileWork::Then then, std::vector<FileWork>& work)
{
    AddFileWork(download, then, String(), work);
    work.back().client = std::move(download.Client);
}

void RemoteFileDownloadManager::AddFileWork(ActiveDownload& download, FileWork::Then then, const String& path,
                                            std::vector<FileWork>& work)
{
    download.bFileWork = true;
    work.push_back(FileWork{&download, then, path, nullptr});
}

void RemoteFileDownloadManager::DoFileWork(FileWork& work)
{
    switch (work.then) {
    case FileWork::Then::Stage:
        if (!LocalFileManager::MoveFileMakingFolders(work.path, work.download->BodyPath)) {
            // The stage fails on the missing body, and the file is fetched again.
            work.download->Failure = LocalFailureText(u"rename", work.download->Item.FileName, errno);
            DebugLog("RemoteFileDownloadManager::Tick: cannot move %s", WideToAnsi(work.path.CStr()).Get());
        }
        break;
    case FileWork::Then::Request:
        // The client would truncate the slot's last download on the one thread that receives every
        // download.
        Discard(work.path);
        break;
    case FileWork::Then::Retry:
    case FileWork::Then::Withdraw:
        // A part of the file stays nowhere, also while the next attempt waits.
        DropTransfer(std::move(work.client));
        break;
    }
}

void RemoteFileDownloadManager::FinishFileWork(FileWork& work)
{
    ActiveDownload& download = *work.download;
    download.bFileWork = false;
    switch (work.then) {
    case FileWork::Then::Stage:
        StartStage(download);
        break;
    case FileWork::Then::Request:
        SendRequest(download, work.path);
        break;
    case FileWork::Then::Retry:
    case FileWork::Then::Withdraw: {
        std::unique_ptr<ActiveDownload> dropped = TakeOut(IndexOf(download));
        // A failed download withdrawn meanwhile is the list thread's again, as any withdrawn one.
        if (work.then == FileWork::Then::Retry && !dropped->bCancelled) {
            Retry(std::move(dropped), false);
        } else {
            CountEnded();
        }
        break;
    }
    }
}

void RemoteFileDownloadManager::ReleaseSlotIfRoom(ActiveDownload& download)
{
    if (download.Slot == NoSlot) {
        return;
    }
    const DownloadStagePool& pool =
        download.bIsPatch ? static_cast<const DownloadStagePool&>(*patcher_) : *decompressor_;
    if (HasRoomFor(pool)) {
        download.Slot = NoSlot;
        CountEnded();
    }
}

void RemoteFileDownloadManager::QueueDecompression(const String& folder, ActiveDownload& download)
{
    if (!decompressor_) {
        decompressor_ = std::make_unique<DecompressionThread>(folder, &placer_, &activity_);
        decompressor_->Start();
    }
    download.bQueuedForDecompression = true;
    decompressor_->Enqueue(&download);
}

const ActiveDownload* RemoteFileDownloadManager::SlotRecord(int32_t slot) const
{
    for (const std::unique_ptr<ActiveDownload>& download : downloads_) {
        if (download->Slot == slot) {
            return download.get();
        }
    }
    return nullptr;
}

const ActiveDownload* RemoteFileDownloadManager::NamedRecord(const String& fileName) const
{
    for (const std::unique_ptr<ActiveDownload>& download : downloads_) {
        if (SameFileName(download->Item.FileName, fileName)) {
            return download.get();
        }
    }
    return nullptr;
}

std::unique_ptr<WebClient> RemoteFileDownloadManager::NewClient()
{
    std::unique_ptr<WebClient> client(clients_ != nullptr ? clients_->Create() : new WebClientBSD());
    client->SetAlarm(&activity_);
    return client;
}

void RemoteFileDownloadManager::CountEnded()
{
    ++ended_;
    activity_.Ring();
}

uint32_t RemoteFileDownloadManager::CountFailure(const String& fileName, const String& localFailure)
{
    const CriticalSectionLock hold(lock_);
    FileFailures* failures = fileErrors_.Find(fileName);
    if (failures == nullptr) {
        failures = fileErrors_.Set(fileName, FileFailures());
    }
    ++failures->count;
    failures->localFailure = localFailure;
    failures->retryAt = GetTimeSeconds() + retrySchedule_.PauseAfter(failures->count);
    return failures->count;
}

void RemoteFileDownloadManager::Retry(std::unique_ptr<ActiveDownload> failed, bool withoutPatch)
{
    IncrementErrorCount();
    const String& name = failed->Item.FileName;
    const uint32_t failures = CountFailure(name, failed->Failure);
    if (failures >= FailuresBeforeGivingUp) {
        DebugLog("RemoteFileDownloadManager::Tick: %s failed %u times, given up", WideToAnsi(name.CStr()).Get(),
                 failures);
        failed.reset();
        CountEnded();
        return;
    }
    DebugLog("RemoteFileDownloadManager::Tick: %s failed (%u of %u), next attempt in %g s",
             WideToAnsi(name.CStr()).Get(), failures, FailuresBeforeGivingUp, retrySchedule_.PauseAfter(failures));
    DownloadItem item = failed->Item;
    // After a patch that did not give the listed file, the whole file.
    item.bUsePatch = item.bUsePatch && !withoutPatch;
    const int32_t slot = failed->Slot;
    const bool canCancel = failed->bCanCancel;
    // The old client lets go of its target file before the new one takes it.
    failed.reset();
    InteralDownloadFile(item, slot, canCancel, true);
}

void RemoteFileDownloadManager::StartPatching(ActiveDownload& download)
{
    if (!patcher_) {
        patcher_ = std::make_unique<PatchingThread>(fileSystem_->GetLocalPath(), &placer_, &activity_);
        patcher_->Start();
    }
    download.bApplyingPatch = true;
    patcher_->Enqueue(&download);
}

void RemoteFileDownloadManager::EndStage(Records::size_type index, bool withoutPatch)
{
    const ActiveDownload& download = *downloads_[index];
    // A withdrawn item is the list thread's again.
    if (download.bStageFailed && !download.bCancelled) {
        Retry(TakeOut(index), withoutPatch);
    } else {
        TakeOut(index);
        CountEnded();
    }
}

std::unique_ptr<ActiveDownload> RemoteFileDownloadManager::TakeOut(Records::size_type index)
{
    std::unique_ptr<ActiveDownload> download = std::move(downloads_[index]);
    downloads_.erase(downloads_.begin() + static_cast<Records::difference_type>(index));
    return download;
}

RemoteFileDownloadManager::Records::size_type RemoteFileDownloadManager::IndexOf(const ActiveDownload& download) const
{
    const auto found = std::find_if(downloads_.begin(), downloads_.end(), [&](const auto& record) {
        return record.get() == &download;
    });
    return static_cast<Records::size_type>(found - downloads_.begin());
}

} // namespace NexluminaBootStrapper
