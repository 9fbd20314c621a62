#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace NexluminaBootStrapper {

class Md5;

// When the bytes written to a file go to the disk: whenever the system chooses, or begun as they
// are written, so that a later sync of the file waits for little.
enum class Writeback { Later, AsWritten };

// One open file stream in binary mode, from OpenFile to CloseFile.
struct LocalFileHandle {
    std::FILE* stream = nullptr;
    // The system's error number of the first write that did not take all its bytes; 0 while all did.
    int writeError = 0;
    Writeback writeback = Writeback::Later;
    // Written since the disk's writeback was last begun.
    int64_t unsent = 0;
};

// Who may read a file that ReplaceFile writes: whoever the umask lets, or its owner alone.
enum class FileAccess { Shared, OwnerOnly };
// What ReplaceFile has made durable when it returns: nothing yet, so that a cut before the next
// sync of its file system may leave the old content or the new one, whole, empty or torn; or the
// new content under the file's name.
enum class Durability { Later, ContentAndName };

// The system's file operations. Paths may use "\" or "/" as folder separators; everything but the
// explicit stream operations opens, works and closes in one call. Sizes and offsets are 32-bit.
// Only regular files are opened, deleted or replaced, never through a link at the path, and
// nothing waits for whatever else is there: a link (wherever it leads, also nowhere), a named
// pipe, a socket, a device or a folder counts as a file that cannot be opened, and stays; only a
// delete removes a link, itself. An operation that reports a failure (a null handle, false, -1 or
// a zlib result of the file's) leaves errno saying why, as the system said it.
class LocalFileManager {
public:
    // forWrite creates the missing folders and creates or truncates the file; otherwise the file
    // must exist. Null when it cannot be opened.
    static LocalFileHandle* OpenFile(const String& path, bool forWrite);
    // The same as OpenFile(path, true), with the folders made only when the open finds one of them
    // missing: a file whose folder is there is opened without a look at the folders above it.
    static LocalFileHandle* OpenFileToWrite(const String& path, Writeback writeback = Writeback::Later);
    // The four data operations do nothing for a null handle and report nothing back: a write that
    // fell short shows when the file is closed.
    static void WriteToFile(LocalFileHandle* file, const void* bytes, int32_t count);
    static void WriteToFileAt(LocalFileHandle* file, const void* bytes, int32_t offset, int32_t count);
    static void ReadFromFileAt(LocalFileHandle* file, void* buffer, int32_t offset, int32_t count);
    static void FlushFile(LocalFileHandle* file);
    // Closes and frees; a null handle is ignored. True when everything written reached the file
    // and it closed cleanly (a full disk shows here); false for a null handle, errno then left as
    // the open that gave none set it.
    static bool CloseFile(LocalFileHandle* file);

    // True when the file could be opened and took every byte, and closed cleanly.
    static bool WriteBufferToFile(const void* bytes, int32_t count, const String& path);
    static bool WriteByteArrayToFile(const Array<uint8_t>& bytes, const String& path);
    static bool AppendBufferToFile(const void* bytes, int32_t count, const String& path);
    // The text as narrow text, without terminator or byte-order mark.
    static bool WriteFile(const String& text, const String& path);

    // False, with out untouched, when the file cannot be opened.
    static bool ReadFileBytes(Array<uint8_t>& out, const String& path);
    // False when the file cannot be opened or the range does not lie inside it.
    static bool ReadFileRange(void* buffer, int32_t offset, int32_t count, const String& path);
    static bool ReadFileRangeToArray(Array<uint8_t>& out, int32_t offset, int32_t count, const String& path);
    // The narrow text up to its first NUL; false, with out untouched, for a missing or empty file.
    static bool ReadTextFile(String& out, const String& path);
    // The whole file and a NUL in one block that the caller frees with free(); null for a missing
    // or empty file.
    static char* ReadXmlFile(const String& path);
    // -1 when the file cannot be opened for reading (or is too large for 32 bits).
    static int32_t GetFileSize(const String& path);
    // The same for an open file: -1 for a null handle or a file too large for 32 bits.
    static int32_t GetOpenFileSize(LocalFileHandle* file);

    // Nothing is at the path, or a regular file; judged without opening it, and a link is neither.
    static bool IsRegularOrAbsent(const String& path);
    // A missing file or folder counts as deleted unless missingIsError. A link is removed itself,
    // never what it leads to.
    static bool DeleteFile(const String& path, bool missingIsError);
    // Replaces an existing destination in one step.
    static bool MoveFile(const String& from, const String& to);
    // The same, with the destination's folders made only when the move finds one of them missing.
    static bool MoveFileMakingFolders(const String& from, const String& to);
    // Replaces the file whole, never writing into it: the bytes go into a staging file beside it
    // (ReplacementPathOf, made afresh with the access asked for, folders made as needed), which is
    // closed and renamed over the path; with ContentAndName it is synced before the rename and its
    // folder after it. Nothing at a staging name is written to, through or read: a regular file or a
    // link that an earlier run left there is removed first (a link itself), and a name that anything
    // else takes, or that another replacement of the process writes, passes to the next. Until a cut
    // the path holds the old content or the whole new one. Every write, the sync, the close and the
    // rename are checked: false when one of them failed, with the earlier file as it was and the
    // staging file gone, or, when only the folder's sync failed, with the new content in place.
    static bool ReplaceFile(const String& path, const void* bytes, int32_t count, Durability durability,
                            FileAccess access = FileAccess::Shared);
    // The same with the text as narrow text.
    static bool ReplaceFile(const String& path, const String& text, Durability durability,
                            FileAccess access = FileAccess::Shared);
    // Makes the file's bytes durable: waits for a writeback begun as they were written.
    static bool SyncFile(const String& path);
    // Makes the names in the folder of the path durable: what was created, renamed or deleted there.
    static bool SyncFolderOf(const String& path);
    // Makes everything written so far to the file system that holds the folder durable.
    static bool SyncFileSystemOf(const String& folder);
    // Gives the execute bit to whoever may read the regular file.
    static bool MakeExecutable(const String& path);
    // The path, every link along it followed, lies below the folder (its own links followed too).
    // False when the folder does not exist.
    static bool IsInsideFolder(const String& folder, const String& path);
    // Creates every folder along the path; failures show up when the following open fails.
    static bool RecursiveCreateDirectory(const String& path);
    // The same for the folders above the file.
    static void CreateFoldersOf(const String& path);

    // zlib results: 0 when the stream ended and the destination took all of it, -3 for bad,
    // truncated or unreadable data, for data that inflates to more than maxBytes and for a
    // destination that could not take it, -4 for memory. The destination keeps what was inflated
    // before a failure; its writeback is begun as it is written. written, when given, takes every
    // byte that goes into the destination.
    static int32_t InflateBufferToFile(const Array<uint8_t>& data, const String& destination,
                                       int32_t maxBytes = std::numeric_limits<int32_t>::max(),
                                       Md5* written = nullptr);
    static int32_t InflateFile(const String& source, const String& destination,
                               int32_t maxBytes = std::numeric_limits<int32_t>::max(), Md5* written = nullptr);
    // Bytes of a file: count of them from offset on.
    struct FileRange {
        String path;
        int32_t offset = 0;
        int32_t count = 0;
    };
    // The same for one stream whose pieces lie in files: nextRange gives them in order, and false
    // after the last. Each piece is read as it is inflated, in the same constant memory.
    static int32_t InflateRangesToFile(const std::function<bool(FileRange&)>& nextRange, const String& destination,
                                       int32_t maxBytes, Md5* written);

    static void WriteLogLine(const String& text);
};

// Closes a handle of LocalFileManager::OpenFile when its owner goes.
struct LocalFileCloser {
    void operator()(LocalFileHandle* file) const { LocalFileManager::CloseFile(file); }
};
using LocalFilePointer = std::unique_ptr<LocalFileHandle, LocalFileCloser>;

// What a walk could not do: the action ("list" a folder, "remove" a file), the path as the walk
// wrote it, and the system's error number.
using RemovalFailed = std::function<void(const char* action, const std::string& path, int error)>;

// Deletes, below the folder and its subfolders, every regular file whose name ends with the
// extension (as it is written: "x.INFO", never "x.INFO.txt" or "x.INFORMATION"); names beginning
// with "." are skipped, folders and files alike. Names found in a
// folder are taken as they are: only the folder and the separator go through ToSystemPath. Once
// stopped says so, the walk ends before its next entry. A folder that cannot be listed, or a file
// that cannot be removed, is told to failed and the walk goes on; what is gone meanwhile is no
// failure.
void RecursivelyRemoveFilesByExtension(const char* folder, const char* extension, const char* separator,
                                       const std::function<bool()>& stopped = {},
                                       const RemovalFailed& failed = {});

// Where new content for the file is written before it takes the file's place: beside it, its name
// and "TEMPFILE".
String StagingPathOf(const String& path);

// Where ReplaceFile stages the file's new content: beside it, 16 hexadecimal digits of a hash of
// its name (and of the attempt, for a name that is taken) and "TEMPFILE", a name that fits wherever
// the file's own does. The same in every run, so that what a run cut short left is found again.
String ReplacementPathOf(const String& path, uint32_t attempt = 0);

// The system's reason for the error number, as its messages say it ("No space left on device").
String SystemErrorText(int error);

// The path as the operating system takes it: UTF-8, every "\" a "/".
std::string ToSystemPath(std::string_view path);
std::string ToSystemPath(const String& path);
// The folder part of the path as the system takes it: "." for a name without one.
std::string SystemFolderOf(const String& path);

// open(2) with the flags (a file created with the mode before the umask), without waiting for a
// pipe's other end or a device and without following a link at the path, and kept only when it
// is a regular file: the descriptor, blocking and closed on exec, or -1.
int OpenRegularFile(const std::string& systemPath, int flags, mode_t mode = 0666);

} // namespace NexluminaBootStrapper
