#include "files/LocalFileManager.h"

#include "base/Compression.h"
#include "base/DebugLog.h"
#include "base/KeyedStringHash.h"
#include "base/Md5.h"
#include "base/TextConversion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_set>

namespace NexluminaBootStrapper {
namespace {

constexpr auto inflateChunk = static_cast<int32_t>(ZlibInflater::ChunkBytes);
constexpr int32_t zlibDataError = Z_DATA_ERROR;
// How much a file written with its writeback begun as written holds back before the disk is
// handed it: large files go out while they are still being written.
constexpr int64_t writebackBytes = int64_t{4} << 20;

// The key of the replacements' names: the same in every run, so that a run finds again what one
// that was cut short left. Nobody gains by choosing names that share one: a name that another
// replacement writes is never touched, the next is tried instead.
constexpr SipHashKey replacementNameKey{0x6e78737461676531, 0x7265706c61636531};
// Names tried for one replacement before it fails; only a name that is taken moves on to the next.
constexpr uint32_t replacementNames = 8;

// The index of the last "\" or "/", or -1.
int32_t LastSeparator(const String& path)
{
    const std::u16string_view units = path.View();
    const std::size_t at = units.find_last_of(u"\\/");
    return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

// How a stream opens its file: a written one is created when missing and emptied, an appended one
// only created.
enum class Access { Read, Write, Append };

// Closes the descriptor of a failed call, keeping errno as the failure set it.
void Close(int descriptor)
{
    const int error = errno;
    ::close(descriptor);
    errno = error;
}

// A stream on a regular file only, closed on exec.
std::FILE* OpenStream(const String& path, Access access)
{
    const int flags = access == Access::Read    ? O_RDONLY
                      : access == Access::Write ? O_WRONLY | O_CREAT
                                                : O_WRONLY | O_CREAT | O_APPEND;
    const int descriptor = OpenRegularFile(ToSystemPath(path), flags);
    if (descriptor < 0) {
        return nullptr;
    }
    // Emptied only once it is known to be a regular file.
    if (access == Access::Write && ::ftruncate(descriptor, 0) != 0) {
        Close(descriptor);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(descriptor, access == Access::Read ? "rb" : access == Access::Write ? "wb" : "ab");
    if (stream == nullptr) {
        Close(descriptor);
    }
    return stream;
}

// Hands what the stream holds to the file and begins the disk's writeback of everything written
// so far, without waiting for it. A failure shows at the sync that waits for it.
void BeginWriteback(LocalFileHandle& file)
{
    file.unsent = 0;
    if (std::fflush(file.stream) == 0) {
        const int error = errno;
        ::sync_file_range(::fileno(file.stream), 0, 0, SYNC_FILE_RANGE_WRITE);
        errno = error;
    }
}

// Flushes and closes the handle's stream: false, with errno saying why, unless every byte written
// reached the file and it closed cleanly.
bool CloseStream(LocalFileHandle& file)
{
    int error = file.writeError;
    if (file.writeback == Writeback::AsWritten && error == 0) {
        BeginWriteback(file);
    }
    if (std::fflush(file.stream) != 0 && error == 0) {
        error = errno;
    }
    if (std::ferror(file.stream) != 0 && error == 0) {
        error = EIO;
    }
    if (std::fclose(file.stream) != 0 && error == 0) {
        error = errno;
    }
    file.stream = nullptr;
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

// Every byte to the descriptor; false, with errno saying why, when it took fewer.
bool WriteAll(int descriptor, const void* bytes, std::size_t count)
{
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(descriptor, next, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written < 0 ? errno : ENOSPC;
            return false;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// The folder opened for a sync of it or its file system; -1, with errno saying why, when it cannot be.
int OpenFolder(const std::string& systemFolder)
{
    return ::open(systemFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Runs the sync on the descriptor and closes it: false, with errno saying why, when either failed.
template <class Sync>
bool SyncAndClose(int descriptor, Sync sync)
{
    if (descriptor < 0) {
        return false;
    }
    const bool synced = sync(descriptor) == 0;
    int error = synced ? 0 : errno;
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    errno = error;
    return error == 0;
}

// The size of an open stream; -1 when it does not fit 32 bits.
int32_t StreamSize(std::FILE* stream)
{
    struct stat status {};
    if (::fstat(::fileno(stream), &status) != 0 || status.st_size > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(status.st_size);
}

bool WriteWholeFile(const void* bytes, int32_t count, const String& path, Access access)
{
    LocalFileManager::CreateFoldersOf(path);
    LocalFileHandle file{OpenStream(path, access)};
    if (file.stream == nullptr) {
        return false;
    }
    LocalFileManager::WriteToFile(&file, bytes, count);
    return CloseStream(file);
}

// Reads the whole file into the buffer that place(size) gives once the file's size is known; a
// null buffer fails the read.
template <class Place>
bool ReadWhole(const String& path, Place place)
{
    std::FILE* stream = OpenStream(path, Access::Read);
    if (stream == nullptr) {
        return false;
    }
    const int32_t size = StreamSize(stream);
    bool read = size >= 0;
    if (read) {
        const auto count = static_cast<std::size_t>(size);
        void* const buffer = place(count);
        read = buffer != nullptr && std::fread(buffer, 1, count, stream) == count;
    }
    std::fclose(stream);
    return read;
}

// The whole file, or nothing when it cannot be opened or read.
bool ReadWhole(const String& path, std::string& content)
{
    return ReadWhole(path, [&content](std::size_t size) {
        content.resize(size);
        return content.data();
    });
}

// Reads count bytes at offset into the buffer that place() gives once the range is known to lie
// inside the file, so no buffer is ever sized by a count the file cannot satisfy.
template <class Place>
bool ReadRange(const String& path, int32_t offset, int32_t count, Place place)
{
    if (offset < 0 || count < 0) {
        return false;
    }
    std::FILE* stream = OpenStream(path, Access::Read);
    if (stream == nullptr) {
        return false;
    }
    const int64_t size = StreamSize(stream);
    bool read = size >= 0 && offset <= size && int64_t{offset} + count <= size &&
                std::fseek(stream, offset, SEEK_SET) == 0;
    if (read && count > 0) {
        read = std::fread(place(), 1, static_cast<std::size_t>(count), stream) == static_cast<std::size_t>(count);
    }
    std::fclose(stream);
    return read;
}

// The type bits of what is at the path, a link not followed: 0 when nothing is there, nothing
// when that cannot be told.
std::optional<mode_t> TypeAt(const std::string& systemPath)
{
    struct stat status {};
    if (::lstat(systemPath.c_str(), &status) == 0) {
        return status.st_mode & S_IFMT;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return mode_t{0};
    }
    return std::nullopt;
}

bool Seek(LocalFileHandle* file, int32_t offset)
{
    return offset >= 0 && std::fseek(file->stream, offset, SEEK_SET) == 0;
}

// Inflates the chunks that next() hands out (an empty chunk ends the input, a null one is a read
// failure) into the destination, in constant memory; written, when given, takes every byte that
// goes into the file.
template <class NextChunk>
int32_t InflateChunks(const String& destination, int32_t maxBytes, Md5* written, NextChunk next)
{
    ZlibInflater inflater;
    if (inflater.Started() != Z_OK) {
        return inflater.Started();
    }
    LocalFilePointer file(LocalFileManager::OpenFile(destination, true));
    if (!file) {
        return zlibDataError;
    }
    // What is inflated is kept: its sync later waits for little.
    file->writeback = Writeback::AsWritten;
    // Bad or short data says no system error; a destination that took less than it was given does.
    const auto dataError = [&file](int32_t result) {
        file.reset();
        errno = 0;
        return result;
    };
    int64_t total = 0;
    const ZlibInflater::Sink store = [&](const uint8_t* bytes, uint32_t count) {
        total += count;
        if (total > maxBytes) {
            return zlibDataError;
        }
        LocalFileManager::WriteToFile(file.get(), bytes, static_cast<int32_t>(count));
        if (written != nullptr) {
            written->Update(bytes, count);
        }
        return Z_OK;
    };
    const auto input = std::make_unique_for_overwrite<unsigned char[]>(inflateChunk);
    int result = Z_OK;
    while (result == Z_OK) {
        const int32_t count = next(input.get());
        if (count <= 0) {
            break;
        }
        result = inflater.Inflate(input.get(), static_cast<uint32_t>(count), store);
    }
    if (result != Z_OK && result != Z_STREAM_END) {
        return dataError(result);
    }
    // A file that did not take every byte (a full disk) is no finished inflation.
    if (!LocalFileManager::CloseFile(file.release())) {
        return zlibDataError;
    }
    return result == Z_STREAM_END ? Z_OK : dataError(zlibDataError);
}

// folder is the path as the caller writes it, for the log; systemFolder is that path as the
// operating system takes it. Listed names are appended to both unchanged: a "\\" in a name is
// part of the name, never a separator.
void RemoveFilesBelow(const std::string& folder, const std::string& systemFolder, const char* extension,
                      const char* separator, const std::function<bool()>& stopped, const RemovalFailed& failed)
{
    DebugLog("RecursivelyRemoveFilesByExtension %s", folder.c_str());
    DIR* listing = ::opendir(systemFolder.c_str());
    if (listing == nullptr) {
        // What is gone meanwhile holds nothing to remove.
        if (errno != ENOENT && failed) {
            failed("list", folder, errno);
        }
        return;
    }
    const std::string systemSeparator = ToSystemPath(std::string_view(separator));
    for (const dirent* entry; !(stopped && stopped()) && (entry = ::readdir(listing)) != nullptr;) {
        const std::string name = entry->d_name;
        if (name.starts_with('.')) {
            continue;
        }
        const std::string path = folder + separator + name;
        const std::string systemPath = systemFolder + systemSeparator + name;
        // Not followed: a link is neither a folder nor a regular file, so no loop can form.
        struct stat status {};
        if (::lstat(systemPath.c_str(), &status) != 0 || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
            continue;
        }
        DebugLog("Processing %s", path.c_str());
        if (S_ISDIR(status.st_mode)) {
            DebugLog("Entering %s", path.c_str());
            RemoveFilesBelow(path, systemPath, extension, separator, stopped, failed);
        } else if (name.ends_with(extension)) {
            DebugLog("Removing %s", path.c_str());
            if (::unlink(systemPath.c_str()) != 0 && errno != ENOENT && failed) {
                failed("remove", path, errno);
            }
        }
    }
    ::closedir(listing);
}

// The staging names that this process's replacements write at the moment. Only one launcher runs
// on an install folder: a name that is taken and is not among them was left by a run cut short,
// or put there by someone else.
class StagingNamesInUse {
public:
    static StagingNamesInUse& Instance()
    {
        static StagingNamesInUse names;
        return names;
    }
    bool Claim(const std::string& name)
    {
        const std::lock_guard hold(lock_);
        return names_.insert(name).second;
    }
    void Release(const std::string& name)
    {
        const std::lock_guard hold(lock_);
        names_.erase(name);
    }

private:
    std::mutex lock_;
    std::unordered_set<std::string> names_;
};

// A staging name of this process's, from its claim until the replacement has ended.
class ClaimedStagingName {
public:
    ClaimedStagingName() = default;
    ~ClaimedStagingName() { Release(); }
    ClaimedStagingName(const ClaimedStagingName&) = delete;
    ClaimedStagingName& operator=(const ClaimedStagingName&) = delete;

    bool Claim(const String& path)
    {
        Release();
        path_ = path;
        name_ = ToSystemPath(path);
        claimed_ = StagingNamesInUse::Instance().Claim(name_);
        return claimed_;
    }
    const String& Path() const { return path_; }
    const std::string& SystemPath() const { return name_; }

private:
    void Release()
    {
        if (claimed_) {
            StagingNamesInUse::Instance().Release(name_);
            claimed_ = false;
        }
    }

    String path_;
    std::string name_;
    bool claimed_ = false;
};

// The staging file of the path, made afresh under the first of its names that no replacement of
// this process writes: never opened where something is already. What an earlier run left there, a
// regular file or a link, is removed first (a link itself, never what it leads to), and anything
// else takes the name. With the access asked for from its first byte on. The descriptor, or -1.
int CreateReplacement(const String& path, FileAccess access, ClaimedStagingName& staged)
{
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL;
    for (uint32_t attempt = 0; attempt < replacementNames; ++attempt) {
        if (!staged.Claim(ReplacementPathOf(path, attempt))) {
            continue;
        }
        int descriptor = OpenRegularFile(staged.SystemPath(), flags, mode);
        if (descriptor < 0 && errno == EEXIST) {
            const std::optional<mode_t> type = TypeAt(staged.SystemPath());
            if (!type || !(S_ISREG(*type) || S_ISLNK(*type)) || ::unlink(staged.SystemPath().c_str()) != 0) {
                continue;
            }
            descriptor = OpenRegularFile(staged.SystemPath(), flags, mode);
        }
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

String StagingPathOf(const String& path)
{
    return path + u"TEMPFILE";
}

String ReplacementPathOf(const String& path, uint32_t attempt)
{
    const int32_t separator = LastSeparator(path);
    const String name = path.Mid(static_cast<uint32_t>(separator + 1), path.Length());
    std::string bytes = WideToAnsi(name.CStr()).Get();
    // The first name is the name's own; the others add the attempt's number.
    if (attempt > 0) {
        bytes += '\0' + std::to_string(attempt);
    }
    const uint64_t hash =
        SipHash24(replacementNameKey, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    char digits[17] = {};
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return path.Left(separator + 1) + String(digits) + u"TEMPFILE";
}

String SystemErrorText(int error)
{
    char buffer[256] = {};
    // The GNU form: the text may be a static one rather than the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return String(AnsiToWide(text).Get());
}

std::string ToSystemPath(std::string_view path)
{
    std::string systemPath(path);
    for (char& c : systemPath) {
        if (c == '\\') {
            c = '/';
        }
    }
    return systemPath;
}

std::string ToSystemPath(const String& path)
{
    return ToSystemPath(std::string_view(WideToAnsi(path.CStr()).Get()));
}

std::string SystemFolderOf(const String& path)
{
    const int32_t separator = LastSeparator(path);
    return separator < 0 ? std::string(".") : separator == 0 ? std::string("/") : ToSystemPath(path.Left(separator));
}

int OpenRegularFile(const std::string& systemPath, int flags, mode_t mode)
{
    // Without O_NONBLOCK, opening a named pipe waits for its other end, and a device may wait too.
    // O_NOFOLLOW refuses a link, also one that leads nowhere, which O_CREAT would create at its end.
    const int descriptor = ::open(systemPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, mode);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || statusFlags < 0 ||
        ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        Close(descriptor);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return descriptor;
}

LocalFileHandle* LocalFileManager::OpenFile(const String& path, bool forWrite)
{
    if (forWrite) {
        LocalFileManager::CreateFoldersOf(path);
    }
    std::FILE* stream = OpenStream(path, forWrite ? Access::Write : Access::Read);
    return stream == nullptr ? nullptr : new LocalFileHandle{stream};
}

LocalFileHandle* LocalFileManager::OpenFileToWrite(const String& path, Writeback writeback)
{
    errno = 0;
    std::FILE* stream = OpenStream(path, Access::Write);
    if (stream == nullptr && errno == ENOENT) {
        CreateFoldersOf(path);
        stream = OpenStream(path, Access::Write);
    }
    return stream == nullptr ? nullptr : new LocalFileHandle{stream, 0, writeback};
}

void LocalFileManager::WriteToFile(LocalFileHandle* file, const void* bytes, int32_t count)
{
    if (file == nullptr || bytes == nullptr || count <= 0) {
        return;
    }
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), file->stream) != static_cast<std::size_t>(count)) {
        if (file->writeError == 0) {
            file->writeError = errno != 0 ? errno : EIO;
        }
        return;
    }
    file->unsent += count;
    if (file->writeback == Writeback::AsWritten && file->unsent >= writebackBytes) {
        BeginWriteback(*file);
    }
}

void LocalFileManager::WriteToFileAt(LocalFileHandle* file, const void* bytes, int32_t offset, int32_t count)
{
    if (file != nullptr && Seek(file, offset)) {
        WriteToFile(file, bytes, count);
    }
}

void LocalFileManager::ReadFromFileAt(LocalFileHandle* file, void* buffer, int32_t offset, int32_t count)
{
    if (file != nullptr && buffer != nullptr && count > 0 && Seek(file, offset)) {
        std::fread(buffer, 1, static_cast<std::size_t>(count), file->stream);
    }
}

void LocalFileManager::FlushFile(LocalFileHandle* file)
{
    if (file != nullptr) {
        std::fflush(file->stream);
    }
}

bool LocalFileManager::CloseFile(LocalFileHandle* file)
{
    if (file == nullptr) {
        return false;
    }
    const bool closed = CloseStream(*file);
    delete file;
    return closed;
}

bool LocalFileManager::WriteBufferToFile(const void* bytes, int32_t count, const String& path)
{
    return WriteWholeFile(bytes, count, path, Access::Write);
}

bool LocalFileManager::WriteByteArrayToFile(const Array<uint8_t>& bytes, const String& path)
{
    return WriteWholeFile(bytes.Data(), static_cast<int32_t>(bytes.Count()), path, Access::Write);
}

bool LocalFileManager::AppendBufferToFile(const void* bytes, int32_t count, const String& path)
{
    return WriteWholeFile(bytes, count, path, Access::Append);
}

bool LocalFileManager::WriteFile(const String& text, const String& path)
{
    const WideToAnsi narrow(text.CStr());
    return WriteWholeFile(narrow.Get(), static_cast<int32_t>(std::strlen(narrow.Get())), path, Access::Write);
}

bool LocalFileManager::ReadFileBytes(Array<uint8_t>& out, const String& path)
{
    std::string content;
    if (!ReadWhole(path, content)) {
        return false;
    }
    out.Clear();
    out.Insert(0, static_cast<uint32_t>(content.size()), reinterpret_cast<const uint8_t*>(content.data()));
    return true;
}

bool LocalFileManager::ReadFileRange(void* buffer, int32_t offset, int32_t count, const String& path)
{
    return (buffer != nullptr || count == 0) && ReadRange(path, offset, count, [buffer] { return buffer; });
}

bool LocalFileManager::ReadFileRangeToArray(Array<uint8_t>& out, int32_t offset, int32_t count, const String& path)
{
    Array<uint8_t> range;
    const bool read = ReadRange(path, offset, count, [&range, count] {
        range.SetCount(static_cast<uint32_t>(count), 0);
        return range.Data();
    });
    if (read) {
        out = range;
    }
    return read;
}

bool LocalFileManager::ReadTextFile(String& out, const String& path)
{
    std::string content;
    if (!ReadWhole(path, content) || content.empty()) {
        return false;
    }
    out = String(AnsiToWide(content.c_str()).Get());
    return true;
}

char* LocalFileManager::ReadXmlFile(const String& path)
{
    // Read straight into the parser's block: a table of 64 MiB is not copied on its way there.
    std::unique_ptr<char, decltype(&std::free)> block(nullptr, &std::free);
    std::size_t size = 0;
    const bool read = ReadWhole(path, [&](std::size_t count) {
        size = count;
        block.reset(static_cast<char*>(std::malloc(count + 1)));
        return block.get();
    });
    if (!read || size == 0) {
        return nullptr;
    }
    block.get()[size] = '\0';
    return block.release();
}

int32_t LocalFileManager::GetFileSize(const String& path)
{
    std::FILE* stream = OpenStream(path, Access::Read);
    if (stream == nullptr) {
        return -1;
    }
    const int32_t size = StreamSize(stream);
    std::fclose(stream);
    return size;
}

int32_t LocalFileManager::GetOpenFileSize(LocalFileHandle* file)
{
    return file == nullptr ? -1 : StreamSize(file->stream);
}

bool LocalFileManager::IsRegularOrAbsent(const String& path)
{
    const std::optional<mode_t> type = TypeAt(ToSystemPath(path));
    return type && (*type == 0 || S_ISREG(*type));
}

bool LocalFileManager::DeleteFile(const String& path, bool missingIsError)
{
    // Nothing of this system writes anything but regular files, so nothing else is its to delete;
    // a link goes itself, and what it leads to stays.
    const std::optional<mode_t> type = TypeAt(ToSystemPath(path));
    if (!type || !(*type == 0 || S_ISREG(*type) || S_ISLNK(*type))) {
        const int error = !type ? errno : S_ISDIR(*type) ? EISDIR : EINVAL;
        DebugLog("Error deleting file '%s': not a regular file", WideToAnsi(path.CStr()).Get());
        errno = error;
        return false;
    }
    if (::unlink(ToSystemPath(path).c_str()) == 0) {
        return true;
    }
    const int error = errno;
    if (!missingIsError && (error == ENOENT || error == ENOTDIR)) {
        return true;
    }
    DebugLog("Error deleting file '%s' (GetLastError: %d)", WideToAnsi(path.CStr()).Get(), error);
    errno = error;
    return false;
}

bool LocalFileManager::MoveFile(const String& from, const String& to)
{
    if (!IsRegularOrAbsent(from) || !IsRegularOrAbsent(to)) {
        DebugLog("Error moving file '%s' to '%s': not a regular file", WideToAnsi(from.CStr()).Get(),
                 WideToAnsi(to.CStr()).Get());
        errno = EINVAL;
        return false;
    }
    // rename replaces the destination atomically: there is no moment without a file at "to".
    if (std::rename(ToSystemPath(from).c_str(), ToSystemPath(to).c_str()) == 0) {
        return true;
    }
    const int error = errno;
    DebugLog("Error moving file '%s' to '%s' (GetLastError: %d)", WideToAnsi(from.CStr()).Get(),
             WideToAnsi(to.CStr()).Get(), error);
    errno = error;
    return false;
}

bool LocalFileManager::ReplaceFile(const String& path, const void* bytes, int32_t count, Durability durability,
                                   FileAccess access)
{
    // Nothing is written for a name that no rename could replace.
    if (const std::optional<mode_t> type = TypeAt(ToSystemPath(path)); type && *type != 0 && !S_ISREG(*type)) {
        errno = S_ISDIR(*type) ? EISDIR : EINVAL;
        return false;
    }
    CreateFoldersOf(path);
    ClaimedStagingName claimed;
    const int descriptor = CreateReplacement(path, access, claimed);
    const String& staged = claimed.Path();
    if (descriptor < 0) {
        return false;
    }
    bool written = (bytes == nullptr || count <= 0 || WriteAll(descriptor, bytes, static_cast<std::size_t>(count))) &&
                   (durability == Durability::Later || ::fdatasync(descriptor) == 0);
    int error = written ? 0 : errno;
    if (::close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && MoveFile(staged, path)) {
        return durability == Durability::Later || SyncFolderOf(path);
    }
    error = written ? errno : error;
    DeleteFile(staged, false);
    errno = error;
    return false;
}

bool LocalFileManager::ReplaceFile(const String& path, const String& text, Durability durability, FileAccess access)
{
    const WideToAnsi narrow(text.CStr());
    return ReplaceFile(path, narrow.Get(), static_cast<int32_t>(std::strlen(narrow.Get())), durability, access);
}

bool LocalFileManager::SyncFile(const String& path)
{
    return SyncAndClose(OpenRegularFile(ToSystemPath(path), O_RDONLY), ::fdatasync);
}

bool LocalFileManager::SyncFolderOf(const String& path)
{
    return SyncAndClose(OpenFolder(SystemFolderOf(path)), ::fsync);
}

bool LocalFileManager::SyncFileSystemOf(const String& folder)
{
    return SyncAndClose(OpenFolder(ToSystemPath(folder)), ::syncfs);
}

bool LocalFileManager::MoveFileMakingFolders(const String& from, const String& to)
{
    errno = 0;
    if (IsRegularOrAbsent(from) && IsRegularOrAbsent(to) &&
        std::rename(ToSystemPath(from).c_str(), ToSystemPath(to).c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        CreateFoldersOf(to);
    }
    // Checked, tried and reported again.
    return MoveFile(from, to);
}

bool LocalFileManager::MakeExecutable(const String& path)
{
    const int descriptor = OpenRegularFile(ToSystemPath(path), O_RDONLY);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    // Whoever may read the file may run it.
    const bool changed = ::fstat(descriptor, &status) == 0 &&
                         ::fchmod(descriptor, (status.st_mode & 07777) | ((status.st_mode & 0444) >> 2)) == 0;
    ::close(descriptor);
    return changed;
}

bool LocalFileManager::IsInsideFolder(const String& folder, const String& path)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::canonical(ToSystemPath(folder), error);
    if (error) {
        return false;
    }
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(ToSystemPath(path), error);
    if (error) {
        return false;
    }
    const auto [inBase, inResolved] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    return inBase == base.end() && inResolved != resolved.end();
}

void LocalFileManager::CreateFoldersOf(const String& path)
{
    const int32_t separator = LastSeparator(path);
    if (separator > 0) {
        RecursiveCreateDirectory(path.Left(separator));
    }
}

bool LocalFileManager::RecursiveCreateDirectory(const String& path)
{
    const std::string systemPath = ToSystemPath(path);
    for (std::size_t at = systemPath.find('/', 1); at != std::string::npos; at = systemPath.find('/', at + 1)) {
        ::mkdir(systemPath.substr(0, at + 1).c_str(), 0777);
    }
    ::mkdir(systemPath.c_str(), 0777);
    return true;
}

int32_t LocalFileManager::InflateBufferToFile(const Array<uint8_t>& data, const String& destination, int32_t maxBytes,
                                              Md5* written)
{
    uint32_t offset = 0;
    return InflateChunks(destination, maxBytes, written, [&](unsigned char* chunk) {
        const auto count = static_cast<int32_t>(std::min<uint32_t>(data.Count() - offset, inflateChunk));
        if (count > 0) {
            std::memcpy(chunk, data.Data() + offset, static_cast<std::size_t>(count));
        }
        offset += static_cast<uint32_t>(count);
        return count;
    });
}

int32_t LocalFileManager::InflateFile(const String& source, const String& destination, int32_t maxBytes,
                                      Md5* written)
{
    // Read in order through one stream: a missing source or a failed read ends the input early.
    const LocalFilePointer input(OpenFile(source, false));
    return InflateChunks(destination, maxBytes, written, [&](unsigned char* chunk) {
        return input ? static_cast<int32_t>(std::fread(chunk, 1, inflateChunk, input->stream)) : 0;
    });
}

int32_t LocalFileManager::InflateRangesToFile(const std::function<bool(FileRange&)>& nextRange,
                                              const String& destination, int32_t maxBytes, Md5* written)
{
    LocalFilePointer input;
    // Where the open stream stands: a range that goes on from there in the same file is read on
    // from it, without opening the file again.
    String inputPath;
    int64_t inputAt = -1;
    int32_t left = 0;
    return InflateChunks(destination, maxBytes, written, [&](unsigned char* chunk) -> int32_t {
        FileRange range;
        while (left == 0) {
            if (!nextRange(range) || range.count < 0) {
                return 0;
            }
            if (!input || range.offset != inputAt || range.path != inputPath) {
                input.reset(OpenFile(range.path, false));
                if (!input || !Seek(input.get(), range.offset)) {
                    return 0;
                }
                inputPath = range.path;
            }
            inputAt = int64_t{range.offset} + range.count;
            left = range.count;
        }
        // A piece that ends early ends the input: the stream is then incomplete.
        const auto count = static_cast<int32_t>(
            std::fread(chunk, 1, static_cast<std::size_t>(std::min(left, inflateChunk)), input->stream));
        left = count > 0 ? left - count : 0;
        return count;
    });
}

void LocalFileManager::WriteLogLine(const String& text)
{
    static_cast<void>(text);
}

void RecursivelyRemoveFilesByExtension(const char* folder, const char* extension, const char* separator,
                                       const std::function<bool()>& stopped, const RemovalFailed& failed)
{
    RemoveFilesBelow(folder, ToSystemPath(std::string_view(folder)), extension, separator, stopped, failed);
}

} // namespace NexluminaBootStrapper
