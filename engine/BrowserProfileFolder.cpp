#include "engine/BrowserProfileFolder.h"

#include "base/DebugLog.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr std::string_view kPrefix = "nx-engine-";
// Made in a folder once it is locked, and removed last: a folder without it is left as it is.
constexpr const char* kMark = ".nx-launcher-profile";
// Deeper than a browser's profile goes; what lies below is left.
constexpr int kMostDepth = 64;

// A descriptor that is closed when this ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Absolute, so that the browser finds it whatever its current folder; empty when there is none.
std::string TemporaryFolder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        folder = "/tmp";
    }
    folder = std::filesystem::absolute(folder, error);
    return error ? std::string() : folder.string();
}

// A folder in the parent, never through a link.
int OpenFolderAt(int parent, const char* name)
{
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in the folder that begin so, read apart from the folder's own descriptor, whose lock
// this leaves alone; those read so far once stop is asked for.
std::vector<std::string> NamesIn(int folder, const std::stop_token& stop, std::string_view prefix = {})
{
    std::vector<std::string> names;
    const int listing = OpenFolderAt(folder, ".");
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return names;
    }
    while (const dirent* entry = stop.stop_requested() ? nullptr : readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && name.starts_with(prefix)) {
            names.emplace_back(name);
        }
    }
    closedir(entries);
    return names;
}

// Removes what the folder holds (at its top, all but the mark): links and files are unlinked,
// folders emptied and removed. True when nothing of it is left; false, with the rest left, once stop
// is asked for.
bool RemoveContents(int folder, int depth, const std::stop_token& stop)
{
    bool emptied = true;
    for (const std::string& name : NamesIn(folder, stop)) {
        if (stop.stop_requested()) {
            return false;
        }
        if (depth == 0 && name == kMark) {
            continue;
        }
        if (unlinkat(folder, name.c_str(), 0) == 0) {
            continue;
        }
        if (errno != EISDIR || depth + 1 >= kMostDepth) {
            emptied = false;
            continue;
        }
        const Descriptor inner(OpenFolderAt(folder, name.c_str()));
        emptied = inner && RemoveContents(inner.Get(), depth + 1, stop) &&
                  unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && emptied;
    }
    // A listing cut short by the stop may have left names out.
    return emptied && !stop.stop_requested();
}

// Empties the locked folder, its mark last: a folder that cannot be emptied keeps its mark, so that
// a later start removes what is left once no one holds its lock.
bool Empty(int folder, const std::stop_token& stop = {})
{
    return RemoveContents(folder, 0, stop) && unlinkat(folder, kMark, 0) == 0;
}

bool IsMarked(int folder)
{
    struct stat mark {};
    return fstatat(folder, kMark, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode);
}

// Told by the entry alone, without opening it: any local user can make entries named so, as many
// as they like.
bool IsOwnFolder(int parent, const std::string& name)
{
    struct stat named {};
    return fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(named.st_mode) &&
           named.st_uid == geteuid();
}

// Removes the folder of that name when a launcher left it; true when it did.
bool RemoveIfLeft(int parent, const std::string& name, const std::stop_token& stop)
{
    if (!IsOwnFolder(parent, name)) {
        return false;
    }
    const Descriptor folder(OpenFolderAt(parent, name.c_str()));
    struct stat opened {};
    if (!folder || fstat(folder.Get(), &opened) != 0 || opened.st_uid != geteuid() ||
        flock(folder.Get(), LOCK_EX | LOCK_NB) != 0 || !IsMarked(folder.Get()) || !Empty(folder.Get(), stop)) {
        return false;
    }
    // Still the folder that was opened under that name.
    struct stat named {};
    return fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino && unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Locked before it is marked, so that a launcher that looks meanwhile finds it unmarked.
bool LockAndMark(int folder)
{
    while (flock(folder, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    const Descriptor mark(openat(folder, kMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return static_cast<bool>(mark);
}

} // namespace

BrowserProfileFolder::LeftFolderRemoval& BrowserProfileFolder::LeftFolderRemoval::OfThisRun()
{
    // Made at the first start, so that it ends, at the program's end, before what its thread
    // logs through.
    static LeftFolderRemoval run;
    return run;
}

void BrowserProfileFolder::LeftFolderRemoval::BeginOnce(std::string temporaryFolder)
{
    if (begun_) {
        return;
    }
    try {
        thread_ = std::jthread([folder = std::move(temporaryFolder)](const std::stop_token& stop) {
            RemoveLeftFolders(folder, stop);
        });
        begun_ = true;
    } catch (const std::system_error& error) {
        DebugLog("BrowserProfileFolder: the left profile folders are not removed now: %s", error.what());
    }
}

void BrowserProfileFolder::LeftFolderRemoval::Wait()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::unique_ptr<BrowserProfileFolder> BrowserProfileFolder::Make(LeftFolderRemoval& run)
{
    const std::string temporary = TemporaryFolder();
    if (temporary.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    run.BeginOnce(temporary);
    std::string path = temporary + "/" + std::string(kPrefix) + "XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        return nullptr;
    }
    Descriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || !LockAndMark(folder.Get())) {
        const int error = errno;
        if (folder) {
            unlinkat(folder.Get(), kMark, 0);
        }
        rmdir(path.c_str());
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<BrowserProfileFolder>(new BrowserProfileFolder(std::move(path), folder.Release()));
}

void BrowserProfileFolder::RemoveLeftFolders(const std::string& temporaryFolder, const std::stop_token& stop)
{
    const Descriptor parent(open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        return;
    }
    int removed = 0;
    for (const std::string& name : NamesIn(parent.Get(), stop, kPrefix)) {
        if (stop.stop_requested()) {
            break;
        }
        if (RemoveIfLeft(parent.Get(), name, stop)) {
            ++removed;
        }
    }
    if (removed > 0) {
        DebugLog("BrowserProfileFolder: removed %d profile folders that ended launchers had left", removed);
    }
}

BrowserProfileFolder::BrowserProfileFolder(std::string path, int folder) : path_(std::move(path)), folder_(folder) {}

BrowserProfileFolder::~BrowserProfileFolder()
{
    if (Empty(folder_)) {
        rmdir(path_.c_str());
    }
    close(folder_);
}

} // namespace NexluminaBootStrapper::Engine
