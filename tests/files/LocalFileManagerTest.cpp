/*
 * Checks on a real file system how whole files, ranges and open handles are read, written,
 * replaced, moved, deleted and inflated. A test puts files into a temporary folder with plain C++
 * streams, calls the manager with a backslashed path, then looks at the folder again through
 * std::filesystem, so the manager's own view is not what proves it right. Failures are judged by
 * the return value, by output variables left at a marker value, by errno and by captured debug
 * output. Size limits, odd files and a latch on system calls bring about states that ordinary
 * files do not reach. These helpers act until their scope ends, so the order and the blocks in
 * which they are declared matter.
 */
#include "files/LocalFileManager.h"

#include "base/Compression.h"
#include "base/Md5.h"
#include "platform/DebugOutputCapture.h"
#include "support/ByteArrays.h"
#include "support/FileSizeLimit.h"
#include "support/OddFile.h"
#include "support/Printers.h"
#include "support/TemporaryFolder.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/HangLimit.h"
#include "tests/support/SyscallLatch.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;
namespace fs = std::filesystem;

namespace {

// The fixture keeps two spellings of one location: Path for the manager under test, Real for the
// checks through std::filesystem. Mixing them up would look for a file whose name holds a
// backslash.
class LocalFileManagerTest : public testing::Test {
protected:

    // The path as the system's callers write it, with "\" separators below the root.
    String Path(const std::string& relative) const { return String((root_.string() + "\\" + relative).c_str()); }
    // Turns the same relative name into the system's form, so that a test can pass either
    // separator: "a\b/c" becomes a/b/c below the root.
    fs::path Real(const std::string& relative) const
    {
        std::string path = relative;
        for (char& c : path) {
            c = c == '\\' ? '/' : c;
        }
        return root_ / path;
    }
    // Makes the missing folders and replaces what the file held. It goes through a standard
    // stream, so a test's starting state does not depend on the code it tests.
    void Put(const std::string& relative, const std::string& content) const
    {
        fs::create_directories(Real(relative).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes have
        // left its buffer before the next call reads the file.
        std::ofstream(Real(relative), std::ios::binary) << content;
    }
    // A file that cannot be opened reads as the empty string, just as an empty one does; a test
    // that expects emptiness needs a check of existence or size beside it.
    std::string Content(const std::string& relative) const
    {
        std::ifstream file(Real(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Where ReplaceFile stages the file's new content first.
    fs::path Staging(const std::string& relative, uint32_t attempt = 0) const
    {
        // The name comes from the manager's own rule, so the tests follow it when it changes;
        // attempt 0 is the first name that a write tries.
        return ToSystemPath(ReplacementPathOf(Path(relative), attempt));
    }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives its entries in no set order, so they are sorted before a
        // comparison with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before root_, which is initialised from it; members are initialised in the order of
    // their declaration, so swapping the two would read a folder not yet made.
    const Testing::TemporaryFolder scratch_{"lfm"};
    const fs::path root_ = scratch_.Path();
};

// Covers the whole-file writes from text, raw buffer and byte array, each with folders that may
// not exist yet, and what they make of empty input.
TEST_F(LocalFileManagerTest, WholeFileWritesCreateFoldersForEitherSeparator)
{
    EXPECT_TRUE(LocalFileManager::WriteFile(String(u"caf\u00e9"), Path("a\\b/c\\text.txt")));
    // Four characters become five bytes: the text is stored as UTF-8, where the last letter takes
    // the two bytes c3 a9, with no mark before it.
    EXPECT_EQ(Content("a/b/c/text.txt"), "caf\xc3\xa9");

    // Writing an empty text is a success that empties the file. Existence and size are both
    // checked, since Content alone could not tell an empty file from a missing one.
    EXPECT_TRUE(LocalFileManager::WriteFile(String(), Path("a\\b/c\\text.txt")));
    EXPECT_TRUE(fs::exists(Real("a/b/c/text.txt")));
    EXPECT_EQ(LocalFileManager::GetFileSize(Path("a\\b/c\\text.txt")), 0);

    // A null buffer counts as no bytes even with a count of 5, and a count of 0 ignores the
    // buffer; both succeed and leave an empty file.
    EXPECT_TRUE(LocalFileManager::WriteBufferToFile(nullptr, 5, Path("d/null.bin")));
    EXPECT_TRUE(LocalFileManager::WriteBufferToFile("xyz", 0, Path("d\\zero.bin")));
    EXPECT_EQ(Content("d/null.bin"), "");
    EXPECT_EQ(Content("d/zero.bin"), "");

    // The first append makes the folder and the file, the second adds to its end: "12" and "345"
    // give "12345".
    EXPECT_TRUE(LocalFileManager::AppendBufferToFile("12", 2, Path("e\\log.bin")));
    EXPECT_TRUE(LocalFileManager::AppendBufferToFile("345", 3, Path("e\\log.bin")));
    EXPECT_EQ(Content("e/log.bin"), "12345");

    // Unlike the append, this write replaces the five bytes with three. The zero in the middle
    // must survive, which is why the expected string is built with its length.
    EXPECT_TRUE(LocalFileManager::WriteByteArrayToFile(ToArray({1, 0, 2}), Path("e\\log.bin")));
    EXPECT_EQ(Content("e/log.bin"), std::string("\x01\x00\x02", 3));

    // A regular file stands where the folder would have to be made, so the write must report
    // failure.
    Put("blocker", "a file where a folder is wanted");
    EXPECT_FALSE(LocalFileManager::WriteFile(String(u"x"), Path("blocker\\inner.txt")));
}

// The readers differ on an empty file: a text or XML read fails, a byte read succeeds with an
// empty array. A failed read leaves the caller's variable as it was.
TEST_F(LocalFileManagerTest, SizesAndWholeFileReads)
{
    Put("empty", "");
    // The length of 7 is given because the string would otherwise end at the zero byte.
    Put("nul", std::string("abc\0def", 7));
    Put("data", std::string("\xff\x00\x7f", 3));
    fs::create_directories(Real("folder"));

    // A size of -1 means that there is no regular file to measure, which keeps a missing file
    // apart from an empty one of size 0.
    EXPECT_EQ(LocalFileManager::GetFileSize(Path("missing")), -1);
    EXPECT_EQ(LocalFileManager::GetFileSize(Path("empty")), 0);
    EXPECT_EQ(LocalFileManager::GetFileSize(Path("nul")), 7);
    EXPECT_EQ(LocalFileManager::GetFileSize(Path("folder")), -1);

    // Starts with a value that no file holds, so that the comparison after the failed reads shows
    // that they did not clear it.
    String text(u"unchanged");
    EXPECT_FALSE(LocalFileManager::ReadTextFile(text, Path("empty")));
    EXPECT_FALSE(LocalFileManager::ReadTextFile(text, Path("missing")));
    EXPECT_EQ(text, String(u"unchanged"));
    EXPECT_TRUE(LocalFileManager::ReadTextFile(text, Path("nul")));
    // The file has seven bytes, but the text ends at its first zero byte; a byte read is the way
    // to get content with zeros in full.
    EXPECT_EQ(text, String(u"abc"));

    Array<uint8_t> bytes = ToArray({9});
    EXPECT_FALSE(LocalFileManager::ReadFileBytes(bytes, Path("missing")));
    EXPECT_EQ(ToBytes(bytes), Bytes({9}));
    // An empty file is a successful read here, and the earlier 9 must be gone from the array
    // afterwards.
    EXPECT_TRUE(LocalFileManager::ReadFileBytes(bytes, Path("empty")));
    EXPECT_TRUE(bytes.IsEmpty());
    EXPECT_TRUE(LocalFileManager::ReadFileBytes(bytes, Path("data")));
    EXPECT_EQ(ToBytes(bytes), Bytes({0xff, 0x00, 0x7f}));

    EXPECT_EQ(LocalFileManager::ReadXmlFile(Path("empty")), nullptr);
    EXPECT_EQ(LocalFileManager::ReadXmlFile(Path("missing")), nullptr);
    // The buffer belongs to the caller, who releases it with free, not with delete.
    char* xml = LocalFileManager::ReadXmlFile(Path("nul"));
    ASSERT_NE(xml, nullptr);
    // The seven bytes of the file are followed by a zero that the reader adds, hence eight bytes
    // compared; the zero inside the content is kept.
    EXPECT_EQ(std::string(xml, 8), std::string("abc\0def\0", 8));
    std::free(xml);
}

// A range is read whole or refused; it is not shortened to what the file has left. Offset and
// count are checked against a file of 100 bytes whose values equal their positions, so a shifted
// read would show.
TEST_F(LocalFileManagerTest, RangeReadsStayInsideTheFile)
{
    std::string hundred;
    for (int i = 0; i < 100; ++i) {
        hundred += static_cast<char>(i);
    }
    Put("hundred", hundred);

    struct Case {
        int32_t offset;
        int32_t count;
        bool read;
    };
    // The edges: 95 + 10 = 105 passes the end and is refused, 95 + 5 = 100 just fits. An empty
    // range is allowed at offset 100 but not at 101. Negative values are refused, and 1 +
    // 0x7fffffff does not fit in 32 bits, so a check by a plain signed sum could not be relied on.
    for (const Case& c : {Case{95, 10, false}, Case{95, 5, true}, Case{101, 0, false}, Case{100, 0, true},
                          Case{0, 100, true}, Case{-1, 5, false}, Case{0, -1, false}, Case{1, 0x7fffffff, false}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        // The marker 42 must still be the array's only byte after a refused range.
        Array<uint8_t> range = ToArray({42});
        EXPECT_EQ(LocalFileManager::ReadFileRangeToArray(range, c.offset, c.count, Path("hundred")), c.read);
        if (c.read) {
            EXPECT_EQ(ToBytes(range), Bytes(hundred.begin() + c.offset, hundred.begin() + c.offset + c.count));
        } else {
            EXPECT_EQ(ToBytes(range), Bytes({42}));
        }
    }
    uint8_t buffer[3] = {};
    EXPECT_FALSE(LocalFileManager::ReadFileRange(buffer, 0, 3, Path("missing")));
}

// Follows a handle through its life: open, write in sequence and at an offset, flush, close, open
// again to read. The flag of OpenFile chooses writing, which makes folders and empties the file,
// or reading, which makes nothing.
TEST_F(LocalFileManagerTest, StreamOperations)
{
    LocalFileHandle* file = LocalFileManager::OpenFile(Path("new\\sub\\stream.bin"), true);
    ASSERT_NE(file, nullptr);
    LocalFileManager::WriteToFile(file, "abcdef", 6);
    // The offset comes before the count: two bytes at offset 2 turn "abcdef" into "abXYef", and
    // the file keeps its length.
    LocalFileManager::WriteToFileAt(file, "XY", 2, 2);
    // The file is still open here, and Content reads it through another stream, so the bytes must
    // have left the handle's buffer first.
    LocalFileManager::FlushFile(file);
    EXPECT_EQ(Content("new/sub/stream.bin"), "abXYef");
    EXPECT_TRUE(LocalFileManager::CloseFile(file));

    file = LocalFileManager::OpenFile(Path("new\\sub\\stream.bin"), false);
    ASSERT_NE(file, nullptr);
    char buffer[3] = {};
    // Three bytes from offset 3 of "abXYef" are "Yef", the last ones of the file.
    LocalFileManager::ReadFromFileAt(file, buffer, 3, 3);
    EXPECT_EQ(std::string(buffer, 3), "Yef");
    LocalFileManager::CloseFile(file);

    // Opening for writing truncates.
    LocalFileManager::CloseFile(LocalFileManager::OpenFile(Path("new\\sub\\stream.bin"), true));
    EXPECT_EQ(Content("new/sub/stream.bin"), "");

    // Opening to read neither makes a missing file nor accepts a folder; both give null.
    EXPECT_EQ(LocalFileManager::OpenFile(Path("missing"), false), nullptr);
    EXPECT_EQ(LocalFileManager::OpenFile(Path("new"), false), nullptr);
    // A failed open gives null, and callers may pass that on: these calls do nothing with it, and
    // only the close reports false.
    LocalFileManager::WriteToFile(nullptr, "a", 1);
    LocalFileManager::WriteToFileAt(nullptr, "a", 0, 1);
    LocalFileManager::ReadFromFileAt(nullptr, buffer, 0, 1);
    LocalFileManager::FlushFile(nullptr);
    EXPECT_FALSE(LocalFileManager::CloseFile(nullptr));
}

// A buffered write may fail only when the buffer is emptied, so the close is where a caller learns
// of it. Three bytes go to a file that may take two, and the close must return false.
TEST_F(LocalFileManagerTest, ClosingTellsWhetherEveryWriteReachedTheFile)
{
    const FileSizeLimit full(2);
    LocalFileHandle* file = LocalFileManager::OpenFile(Path("full"), true);
    ASSERT_NE(file, nullptr);
    LocalFileManager::WriteToFile(file, "abc", 3);
    EXPECT_FALSE(LocalFileManager::CloseFile(file));
}

// Every whole-file write says when the file did not take every byte, as on a full disk, with the
// system's reason in errno.
TEST_F(LocalFileManagerTest, WholeFileWritesFailWhenTheFileTakesFewerBytes)
{
    // Stands in for a full disk: a file may grow to 2 bytes while this object lives, and each
    // write below brings 3.
    const FileSizeLimit full(2);
    const std::pair<const char*, std::function<bool(const String&)>> writes[] = {
        {"buffer", [](const String& path) { return LocalFileManager::WriteBufferToFile("abc", 3, path); }},
        {"array",
         [](const String& path) { return LocalFileManager::WriteByteArrayToFile(ToArray(AsBytes("abc")), path); }},
        {"append", [](const String& path) { return LocalFileManager::AppendBufferToFile("abc", 3, path); }},
        {"text", [](const String& path) { return LocalFileManager::WriteFile(String(u"abc"), path); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        // A successful call need not reset errno, so it is cleared in each round; otherwise the
        // value of the round before could satisfy the check.
        errno = 0;
        EXPECT_FALSE(write(Path(name)));
        EXPECT_EQ(errno, EFBIG);
    }
    // The bound itself is allowed: two bytes under a limit of two succeed, so the failures above
    // come from the third byte.
    EXPECT_TRUE(LocalFileManager::WriteBufferToFile("ab", 2, Path("fits")));
}

// A replaced file holds its old content or its new one, never part of either: what cannot be
// written, synced or renamed leaves the old file as it was and no staging file beside it, with the
// system's reason in errno. A file only its owner may read gets that access even where the old one
// had more.
TEST_F(LocalFileManagerTest, AReplacedFileHoldsItsOldContentOrItsNew)
{
    Put("record", "old content");
    ASSERT_TRUE(LocalFileManager::ReplaceFile(Path("record"), String(u"new"), Durability::ContentAndName));
    EXPECT_EQ(Content("record"), "new");
    // The folder held only this file, so an extra name in it would be a staging file left behind.
    EXPECT_EQ(Names(), std::vector<std::string>{"record"}) << "no staging file is left";
    // Replacing also works where nothing was there before, missing folders included, and null with
    // a count of 0 gives an empty file.
    EXPECT_TRUE(LocalFileManager::ReplaceFile(Path("new\\folder\\empty"), nullptr, 0, Durability::Later));
    EXPECT_TRUE(fs::exists(Real("new/folder/empty")));
    EXPECT_EQ(Content("new/folder/empty"), "");

    Put("placed", "x");
    fs::create_directories(Real("folder"));
    const struct Failure {
        const char* what;
        const char* name;
        // Bytes a file may take; 0: no limit.
        rlim_t room;
        // The errno that the caller must find. It has to be the cause of the failure, not that of
        // a later step such as removing the staging file.
        int error;
    } failures[] = {
        {"a full disk", "record", 2, EFBIG},
        {"a file in the folder's place", "placed\\record", 0, ENOTDIR},
        {"a folder at the name", "folder", 0, EISDIR},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        // Empty unless the case sets a limit, and gone at the end of the round, so a limit of one
        // case does not reach the next.
        std::optional<FileSizeLimit> limit;
        if (failure.room > 0) {
            limit.emplace(failure.room);
        }
        errno = 0;
        EXPECT_FALSE(LocalFileManager::ReplaceFile(Path(failure.name), String(u"newer content"), Durability::Later));
        EXPECT_EQ(errno, failure.error);
        // Checks the first staging name, the one that a write takes when nothing lies there.
        EXPECT_FALSE(fs::exists(Staging(failure.name)));
    }
    // The record still holds "new" from the successful replacement above: the failed one stopped
    // after two bytes, in the staging file and not in the record.
    EXPECT_EQ(Content("record"), "new");
    EXPECT_EQ(Content("placed"), "x");
    EXPECT_TRUE(fs::is_directory(Real("folder")));

    // Gives the old file mode 0644, so that the narrowing to 0600 below can only come from the
    // replacement and not from the file's earlier mode.
    fs::permissions(Real("record"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::others_read);
    ASSERT_TRUE(LocalFileManager::ReplaceFile(Path("record"), String(u"secret"), Durability::ContentAndName,
                                              FileAccess::OwnerOnly));
    EXPECT_EQ(fs::status(Real("record")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Content("record"), "secret");
}

// What lies at a staging name already is neither written to, nor through, nor read: what a write
// cut short left there, or a link (to a file outside or to nothing), is removed, a link itself, and
// the write makes the file afresh; a pipe or a folder there stays as it is, and the write takes the
// next of the file's staging names. Only when every name is taken does the write fail, and the file
// keeps its content.
TEST_F(LocalFileManagerTest, NothingAtAStagingNameIsWrittenToThroughOrRead)
{
    using Kind = OddFile::Kind;
    // Each case puts something at the file's first staging name; stays tells whether it must still
    // be there after the write.
    const struct Taken {
        const char* what;
        const char* name;
        std::optional<Kind> kind;
        bool stays;
    } cases[] = {
        {"what a write cut short left", "left", std::nullopt, false},
        {"a link to a file outside", "linked", Kind::LinkToFile, false},
        {"a link to nothing", "dangling", Kind::LinkToNothing, false},
        {"a named pipe", "piped", Kind::NamedPipe, true},
        {"a folder", "foldered", Kind::Folder, true},
    };
    for (const Taken& taken : cases) {
        SCOPED_TRACE(taken.what);
        Put(taken.name, "old");
        std::optional<OddFile> odd;
        const std::string leftover = std::string(taken.name) + ".left";
        if (taken.kind) {
            odd.emplace(Staging(taken.name), *taken.kind);
        } else {
            // The leftover gets a second name by a hard link. Bytes written into the staging file
            // would show under that other name, and the link count tells whether the staging name
            // was removed.
            Put(leftover, "left behind");
            fs::create_hard_link(Real(leftover), Staging(taken.name));
        }
        ASSERT_TRUE(LocalFileManager::ReplaceFile(Path(taken.name), String(u"new"), Durability::ContentAndName,
                                                  FileAccess::OwnerOnly));
        EXPECT_EQ(Content(taken.name), "new");
        EXPECT_EQ(fs::status(Real(taken.name)).permissions() & fs::perms::all, fs::perms(0600));
        // symlink_status looks at the link itself. Without it, a link to nothing would count as
        // absent even while it still lay there.
        EXPECT_EQ(fs::exists(fs::symlink_status(Staging(taken.name))), taken.stays);
        if (odd) {
            EXPECT_EQ(odd->IsThere(), taken.stays);
            EXPECT_TRUE(odd->LeftOutsideAlone());
            EXPECT_FALSE(odd->HadToLetGo()) << "something waited on the pipe";
        } else {
            EXPECT_EQ(Content(leftover), "left behind") << "written to";
            // One name is left of the two, so the staging name was unlinked and its file not
            // reused.
            EXPECT_EQ(fs::hard_link_count(Real(leftover)), 1u);
        }
        // Where the first name stayed taken, the write used the one for attempt 1, which must have
        // been renamed away by now.
        EXPECT_FALSE(fs::exists(Staging(taken.name, 1))) << "the name the write took is not left";
    }

    Put("crowded", "old");
    // Folders are not removed, so they block the names of attempts 0 to 7, and the write runs out
    // of names with EEXIST.
    for (uint32_t attempt = 0; attempt < 8; ++attempt) {
        fs::create_directory(Staging("crowded", attempt));
    }
    errno = 0;
    EXPECT_FALSE(LocalFileManager::ReplaceFile(Path("crowded"), String(u"new"), Durability::Later));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Content("crowded"), "old");
}

// The staging name fits wherever the file's own name fits: a name part of 255 bytes, the most a
// name part may have, is replaced as a short one is, and so is a checksum record of a name of 246.
TEST_F(LocalFileManagerTest, AFileIsReplacedWhateverTheLengthOfItsName)
{
    // Lengths of 1, 251 (246 and the five of ".INFO") and 255. A staging name made by adding to
    // the file's name would pass the limit with the last one.
    for (const std::string& name : {std::string("r"), std::string(246, 'n') + ".INFO", std::string(255, 'l')}) {
        SCOPED_TRACE(name.size());
        Put("long\\" + name, "old");
        ASSERT_TRUE(
            LocalFileManager::ReplaceFile(Path("long\\" + name), String(u"new"), Durability::ContentAndName));
        EXPECT_EQ(Content("long/" + name), "new");
        // Counts the entries of the folder: one, so the staging file is gone, whatever it was
        // called. The file is then removed so that the next round counts from none.
        EXPECT_EQ(std::distance(fs::directory_iterator(Real("long")), fs::directory_iterator()), 1);
        fs::remove(Real("long/" + name));
    }
}

// A file that only its owner may read is never readable by another user, not for a moment: held at
// each of its calls, the write leaves nothing in the folder (of mode 0755, under the umask 022)
// that another user's reader could open, and the file ends with mode 0600.
TEST_F(LocalFileManagerTest, AFileOnlyItsOwnerMayReadIsPrivateFromItsFirstByte)
{
    // Lets other users into the folder, so that a refused open is due to the mode of the file and
    // not to that of the folder.
    fs::permissions(root_, fs::perms(0755));
    // A umask of 022 leaves the read bits: a file made with 0666 would be 0644, open to others
    // until a later chmod. Only such a mask reveals a file that is made first and closed off
    // afterwards. It holds for the whole process, so the old one is put back below.
    const mode_t previousMask = ::umask(022);
    SyscallLatch latch({__NR_openat, __NR_open, __NR_fcntl, __NR_fstat, __NR_newfstatat, __NR_ftruncate, __NR_fchmod,
                        __NR_write, __NR_fdatasync, __NR_fsync, __NR_close, __NR_rename, __NR_renameat,
                        __NR_renameat2});
    // The one variable that both threads use at the same time. The two plain flags after it are
    // written by the writer and read only after the join.
    std::atomic<bool> done{false};
    bool armed = false;
    bool replaced = false;
    std::thread writer([&] {
        // Armed on the writer's own thread: the loop below opens and closes files too, and a hold
        // on those calls would stop the thread that has to release them.
        armed = latch.Arm();
        if (armed) {
            replaced = LocalFileManager::ReplaceFile(Path("secret"), String(u"the saved login"),
                                                     Durability::ContentAndName, FileAccess::OwnerOnly);
        }
        done = true;
    });
    int holds = 0;
    bool anotherUser = true;
    // Ends the loop when the write hangs, so that the test fails instead of waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        const std::optional<int> call = latch.HeldCall();
        if (!call) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        ++holds;
        // The writer is held while the folder is listed, so the files cannot change between the
        // listing and the attempts to open them.
        for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
            struct stat status {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
            // The mask 077 covers the bits of group and others: 0600 leaves 0, while 0644 would
            // leave 044.
            EXPECT_EQ(status.st_mode & 077, 0u) << entry.path().filename() << " before call " << *call;
            bool opened = false;
            // The call stands before the &&, so the attempt is still made after an earlier one
            // could not run as another user.
            anotherUser = RunAsAnotherUser([&] {
                const int descriptor = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                opened = descriptor >= 0;
                if (opened) {
                    ::close(descriptor);
                }
            }) && anotherUser;
            EXPECT_FALSE(opened) << entry.path().filename() << " opened by another user before call " << *call;
        }
        // Lets the held call go on; the next one in the list is held again, which steps the write
        // from call to call.
        latch.Release();
    }
    // Must come before the join: if the deadline ended the loop, the writer may still be held, and
    // the join would not return.
    latch.Open();
    writer.join();
    ::umask(previousMask);
    // Skipped only after the thread has ended and the umask is restored, so that the following
    // tests start as usual.
    if (!armed) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    EXPECT_TRUE(replaced);
    // Without holds the loop would have checked nothing and the test would pass for no reason; a
    // write that is made, filled, closed and renamed gives at least these many.
    EXPECT_GE(holds, 4) << "held at the write's calls";
    EXPECT_TRUE(anotherUser) << "no reader of another user tried: the test does not run as root";
    EXPECT_EQ(Content("secret"), "the saved login");
    EXPECT_EQ(fs::status(Real("secret")).permissions() & fs::perms::all, fs::perms(0600));
}

// The second argument says whether a missing file is an error. With false, the wanted state is
// already there, so the delete succeeds and prints nothing.
TEST_F(LocalFileManagerTest, DeleteTreatsMissingAsDoneUnlessAsked)
{
    Put("present", "x");
    {
        Os::DebugOutputCapture capture;
        EXPECT_TRUE(LocalFileManager::DeleteFile(Path("present"), true));
        EXPECT_FALSE(fs::exists(Real("present")));
        EXPECT_TRUE(LocalFileManager::DeleteFile(Path("present"), false));
        // A missing folder counts as a missing file, not as another kind of failure.
        EXPECT_TRUE(LocalFileManager::DeleteFile(Path("no-folder\\file"), false));
        EXPECT_EQ(capture.Text(), "");
    }
    // The first capture has ended with its block, so this one holds the line of the failing delete
    // alone.
    Os::DebugOutputCapture capture;
    EXPECT_FALSE(LocalFileManager::DeleteFile(Path("present"), true));
    // The message shows the path as the caller wrote it, with a backslash, and the code 2, which
    // stands for a file not found.
    const std::string line = "Error deleting file '" + root_.string() + "\\present' (GetLastError: 2)";
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{line});
}

// The destination ends with the source's content alone, and a move that fails leaves the
// destination in place.
TEST_F(LocalFileManagerTest, MoveReplacesTheDestination)
{
    Put("from", "new content");
    // Longer than the new content, so that a move that wrote over the old bytes without cutting
    // them off would leave a tail.
    Put("to", "old content that is longer");
    EXPECT_TRUE(LocalFileManager::MoveFile(Path("from"), Path("to")));
    EXPECT_EQ(Content("to"), "new content");
    EXPECT_FALSE(fs::exists(Real("from")));

    Put("kept", "still here");
    Os::DebugOutputCapture capture;
    // The missing source must be noticed before the destination is touched; a move that first
    // deleted "kept" would lose it.
    EXPECT_FALSE(LocalFileManager::MoveFile(Path("missing"), Path("kept")));
    EXPECT_EQ(Content("kept"), "still here");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_TRUE(capture.Lines()[0].starts_with("Error moving file '")) << capture.Text();
    EXPECT_TRUE(capture.Lines()[0].ends_with("kept' (GetLastError: 2)")) << capture.Text();
}

// The open and the move that make the folders only when they find one missing end as OpenFile
// and MoveFile do, wherever the folders stand.
TEST_F(LocalFileManagerTest, WritesAndMovesMakeMissingFoldersOnDemand)
{
    Put("there\\old", "old content that is longer");
    Put("there\\moved-over", "old content that is longer");
    const struct Case {
        const char* name;
        const char* real;
    } cases[] = {
        {"at-root", "at-root"},
        {"there\\new", "there/new"},
        {"there\\old", "there/old"},
        {"missing\\two\\deep", "missing/two/deep"},
        {"there/mixed\\below", "there/mixed/below"},
    };
    // The names cover no folder at all, one that exists, an old file to be emptied, several
    // missing levels and both separators in one path.
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        LocalFileHandle* file = LocalFileManager::OpenFileToWrite(Path(one.name));
        ASSERT_NE(file, nullptr);
        LocalFileManager::WriteToFile(file, "abc", 3);
        EXPECT_TRUE(LocalFileManager::CloseFile(file));
        EXPECT_EQ(Content(one.real), "abc");
    }
    const struct Move {
        const char* to;
        const char* real;
    } moves[] = {
        {"there\\moved", "there/moved"},
        {"there\\moved-over", "there/moved-over"},
        {"new-folder\\and\\moved", "new-folder/and/moved"},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.to);
        // The content is the name of the destination, so a file moved to the wrong place would not
        // match.
        Put("from", move.to);
        EXPECT_TRUE(LocalFileManager::MoveFileMakingFolders(Path("from"), Path(move.to)));
        EXPECT_EQ(Content(move.real), move.to);
        EXPECT_FALSE(fs::exists(Real("from")));
    }

    // A file where a folder would be stays, and nothing is written below it.
    Put("plain", "x");
    // Starts here so that it gathers the failures below: one line from each of the two failed
    // moves and none from the failed open, which makes two.
    Os::DebugOutputCapture capture;
    EXPECT_EQ(LocalFileManager::OpenFileToWrite(Path("plain\\below")), nullptr);
    Put("from", "y");
    EXPECT_FALSE(LocalFileManager::MoveFileMakingFolders(Path("from"), Path("plain\\below")));
    EXPECT_EQ(Content("plain"), "x");
    // The source must survive a move whose folders could not be made.
    EXPECT_EQ(Content("from"), "y");
    // A missing source moves nothing, leaves the destination, and says so once.
    EXPECT_FALSE(LocalFileManager::MoveFileMakingFolders(Path("missing-source"), Path("there\\moved")));
    EXPECT_EQ(Content("there/moved"), "there\\moved");
    ASSERT_EQ(capture.Lines().size(), 2u) << capture.Text();
    EXPECT_TRUE(capture.Lines()[1].starts_with("Error moving file '")) << capture.Text();
    EXPECT_TRUE(capture.Lines()[1].ends_with("moved' (GetLastError: 2)")) << capture.Text();
}

// Only regular files are opened, deleted or replaced, never through a link: a named pipe, a
// socket, a folder, or a link (to a device, to a file outside, or to nothing) at the path is a file
// that cannot be opened, nothing waits for it, nothing is written or made where a link leads, and
// it stays as it was; only a delete removes a link, itself and not what it leads to.
TEST_F(LocalFileManagerTest, OnlyRegularFilesAreOpenedDeletedOrReplaced)
{
    using Kind = OddFile::Kind;
    const OddFile pipe(Real("pipe"), Kind::NamedPipe);
    const OddFile socket(Real("socket"), Kind::Socket);
    const OddFile folder(Real("folder"), Kind::Folder);
    const OddFile linked(Real("linked"), Kind::LinkToFile);
    const OddFile dangling(Real("dangling"), Kind::LinkToNothing);
    fs::create_symlink("/dev/null", Real("device"));
    Put("staged", "new");
    // A valid stream, so that the -3 from the inflating calls below can only come from the
    // destination.
    const Bytes packed = Deflated(AsBytes("inflated"));
    Put("packed", std::string(packed.begin(), packed.end()));
    // The flag marks the links, which a delete does remove; they are left out of the deletes in
    // the loop.
    const struct Odd {
        const char* name;
        bool link;
    } odds[] = {{"pipe", false}, {"socket", false}, {"folder", false},
                {"device", true}, {"linked", true},  {"dangling", true}};
    Os::DebugOutputCapture capture;
    for (const Odd& odd : odds) {
        SCOPED_TRACE(odd.name);
        const String path = Path(odd.name);
        EXPECT_FALSE(LocalFileManager::IsRegularOrAbsent(path));
        EXPECT_EQ(LocalFileManager::OpenFile(path, false), nullptr);
        EXPECT_EQ(LocalFileManager::OpenFile(path, true), nullptr);
        EXPECT_EQ(LocalFileManager::OpenFileToWrite(path), nullptr);
        EXPECT_EQ(LocalFileManager::GetFileSize(path), -1);
        Array<uint8_t> bytes;
        EXPECT_FALSE(LocalFileManager::ReadFileBytes(bytes, path));
        String text;
        EXPECT_FALSE(LocalFileManager::ReadTextFile(text, path));
        EXPECT_FALSE(LocalFileManager::WriteBufferToFile("x", 1, path));
        EXPECT_FALSE(LocalFileManager::WriteByteArrayToFile(ToArray(AsBytes("x")), path));
        EXPECT_FALSE(LocalFileManager::AppendBufferToFile("x", 1, path));
        EXPECT_FALSE(LocalFileManager::WriteFile(String(u"x"), path));
        EXPECT_FALSE(LocalFileManager::ReplaceFile(path, String(u"x"), Durability::ContentAndName));
        EXPECT_FALSE(fs::exists(Staging(odd.name)));
        EXPECT_EQ(LocalFileManager::InflateFile(Path("packed"), path), -3);
        EXPECT_EQ(LocalFileManager::InflateBufferToFile(ToArray(packed), path), -3);
        EXPECT_FALSE(LocalFileManager::MakeExecutable(path));
        // The odd file is tried as destination and then as source, with both kinds of move;
        // "staged" must keep its content through all rounds.
        EXPECT_FALSE(LocalFileManager::MoveFile(Path("staged"), path));
        EXPECT_FALSE(LocalFileManager::MoveFile(path, Path("moved")));
        EXPECT_FALSE(LocalFileManager::MoveFileMakingFolders(Path("staged"), path));
        EXPECT_FALSE(LocalFileManager::MoveFileMakingFolders(path, Path("moved")));
        // Deleting a link here would succeed and take it from the checks after the loop, so the
        // links are deleted at the end.
        if (!odd.link) {
            EXPECT_FALSE(LocalFileManager::DeleteFile(path, false));
        }
    }
    for (const OddFile* odd : {&pipe, &socket, &folder, &linked, &dangling}) {
        EXPECT_TRUE(odd->IsThere());
        EXPECT_TRUE(odd->LeftOutsideAlone());
    }
    EXPECT_TRUE(fs::is_symlink(Real("device")));
    EXPECT_FALSE(fs::exists(Real("moved")));
    EXPECT_EQ(Content("staged"), "new");
    EXPECT_FALSE(pipe.HadToLetGo()) << "something waited on the pipe";
    EXPECT_NE(capture.Text().find("Error deleting file '" + root_.string() + "\\pipe': not a regular file"),
              std::string::npos)
        << capture.Text();

    // Now the links may go: each is removed itself, while what lies outside is unchanged.
    for (const auto& [name, link] : {std::pair{"linked", &linked}, std::pair{"dangling", &dangling}}) {
        EXPECT_TRUE(LocalFileManager::DeleteFile(Path(name), false)) << name;
        EXPECT_FALSE(link->IsThere()) << name;
        EXPECT_TRUE(link->LeftOutsideAlone()) << name;
    }
    EXPECT_TRUE(LocalFileManager::IsRegularOrAbsent(Path("missing")));
    // Nothing can lie below a regular file, so this path counts as absent and not as an odd file.
    EXPECT_TRUE(LocalFileManager::IsRegularOrAbsent(Path("staged\\below")));
}

// The name must end with the extension in the same case: "b.INFO.bak", "c.info" and
// "Slot1.INFORMATION" stay. The walk goes into "sub", but not into the hidden ".cache" nor through
// a link, and it prints what it enters and removes.
TEST_F(LocalFileManagerTest, RemovesFilesByExtensionBelowTheFolder)
{
    for (const char* name : {"a.INFO", "b.INFO.bak", "c.info", ".cache/d.INFO", "sub/e.INFO", "sub/f.txt",
                             "sub/Slot1.INFORMATION"}) {
        Put(name, "x");
    }
    // A link to a folder outside is not followed.
    const fs::path outside = root_.string() + "-outside";
    // Lies beside the test's folder and not in it, so that it is reached only by the link; it
    // therefore has to be removed by hand below.
    fs::create_directories(outside);
    std::ofstream(outside / "g.INFO") << "x";
    fs::create_directory_symlink(outside, root_ / "link");
    // A listed name is taken as it is: its "\\" names no folder (here one that cannot be removed).
    Put("old/keep.INFO/inner.txt", "x");
    // One file whose name really holds a backslash. Were its name turned into a path, it would
    // lead to the folder old/keep.INFO, and the file itself would stay.
    std::ofstream(root_ / "old\\keep.INFO") << "x";

    Os::DebugOutputCapture capture;
    // The last argument is the separator used in the printed paths, as the checks of the text
    // below show.
    RecursivelyRemoveFilesByExtension(root_.c_str(), ".INFO", "\\");

    EXPECT_FALSE(fs::exists(Real("a.INFO")));
    EXPECT_FALSE(fs::exists(Real("sub/e.INFO")));
    EXPECT_TRUE(fs::exists(Real("b.INFO.bak"))) << "the name only holds the extension";
    EXPECT_TRUE(fs::exists(Real("sub/Slot1.INFORMATION")));
    EXPECT_TRUE(fs::exists(Real("c.info")));
    EXPECT_TRUE(fs::exists(Real(".cache/d.INFO")));
    EXPECT_TRUE(fs::exists(Real("sub/f.txt")));
    EXPECT_TRUE(fs::exists(outside / "g.INFO"));
    EXPECT_TRUE(fs::exists(Real("old/keep.INFO/inner.txt")));
    EXPECT_FALSE(fs::exists(root_ / "old\\keep.INFO"));
    fs::remove_all(outside);
    const std::string text = capture.Text();
    EXPECT_TRUE(text.starts_with("RecursivelyRemoveFilesByExtension " + root_.string() + "\r\n")) << text;
    EXPECT_NE(text.find("RecursivelyRemoveFilesByExtension " + root_.string() + "\\sub\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Entering " + root_.string() + "\\sub\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Removing " + root_.string() + "\\sub\\e.INFO\r\n"), std::string::npos) << text;
    // The hidden folder is not even mentioned, so it was passed over before a line was printed for
    // it.
    EXPECT_EQ(text.find(".cache"), std::string::npos) << text;

    // A folder that does not exist must simply end the call; there is nothing to compare, only
    // that it returns.
    RecursivelyRemoveFilesByExtension((root_ / "missing").c_str(), ".INFO", "/");
}

class LocalFileManagerInflateTest : public LocalFileManagerTest {
protected:
    // Over several chunks in and out, and not all alike so it compresses only so far.
    static Bytes Plain()
    {
        // Random bytes hardly shrink, so the deflated stream is longer than two chunks. The run of
        // one letter added after them shrinks to very little, so that a few bytes of input fill
        // several chunks of output.
        Bytes plain = RandomBytes(2 * ZlibInflater::ChunkBytes + 40000, 7);
        plain.resize(6 * ZlibInflater::ChunkBytes + 120000, 'z');
        return plain;
    }
    void PutBytes(const std::string& relative, const Bytes& bytes) const
    {
        Put(relative, std::string(bytes.begin(), bytes.end()));
    }
    Bytes ContentBytes(const std::string& relative) const
    {
        const std::string content = Content(relative);
        return Bytes(content.begin(), content.end());
    }
};

// The result is 0 once the stream has reached its own end. The bytes added after it are neither an
// error nor part of the output, both from a file and from memory.
TEST_F(LocalFileManagerInflateTest, InflatesFilesAndBuffersToTheEndOfTheStream)
{
    const Bytes plain = Plain();
    Bytes deflated = Deflated(plain);
    deflated.insert(deflated.end(), {'t', 'r', 'a', 'i', 'l'});
    PutBytes("source.z", deflated);

    EXPECT_EQ(LocalFileManager::InflateFile(Path("source.z"), Path("out\\file.bin")), 0);
    EXPECT_EQ(ContentBytes("out/file.bin"), plain);
    EXPECT_EQ(LocalFileManager::InflateBufferToFile(ToArray(deflated), Path("out\\buffer.bin")), 0);
    EXPECT_EQ(ContentBytes("out/buffer.bin"), plain);
}

// The failures share the result -3, zlib's code for bad data, whether the stream, the source or
// the destination is at fault; errno tells a system error apart. What was inflated before the
// failure stays in the file.
TEST_F(LocalFileManagerInflateTest, FailuresReturnTheDataErrorAndKeepWhatWasInflated)
{
    const Bytes plain = Plain();
    const Bytes deflated = Deflated(plain);
    // The first half is valid as far as it goes, so the failure is noticed only when the input
    // ends before the stream does.
    PutBytes("truncated.z", Bytes(deflated.begin(), deflated.begin() + static_cast<long>(deflated.size() / 2)));
    EXPECT_EQ(LocalFileManager::InflateFile(Path("truncated.z"), Path("truncated.bin")), -3);
    const Bytes partial = ContentBytes("truncated.bin");
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), plain.size());
    // The partial output must be a true start of the content: nothing is lost, repeated or left
    // over from a buffer.
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), plain.begin()));

    EXPECT_EQ(LocalFileManager::InflateFile(Path("missing.z"), Path("missing.bin")), -3);
    // The destination is made even though the source is missing, and stays behind empty.
    EXPECT_TRUE(fs::exists(Real("missing.bin")));
    EXPECT_EQ(ContentBytes("missing.bin"), Bytes());

    EXPECT_EQ(LocalFileManager::InflateBufferToFile(ToArray({'n', 'o', 't', 'z', 'l', 'i', 'b'}), Path("bad.bin")),
              -3);
    EXPECT_EQ(errno, 0) << "bad data is no system error";
    {
        const FileSizeLimit full(100);
        EXPECT_EQ(LocalFileManager::InflateBufferToFile(ToArray(deflated), Path("full.bin")), -3);
        EXPECT_EQ(errno, EFBIG) << "a destination that did not take every byte says why";
    }
    EXPECT_EQ(LocalFileManager::InflateBufferToFile(Array<uint8_t>(), Path("none.bin")), -3);

    fs::create_directories(Real("folder"));
    EXPECT_EQ(LocalFileManager::InflateBufferToFile(ToArray(deflated), Path("folder")), -3);
}

// One stream whose pieces lie in several files, each read as it is inflated: the pieces in the
// order given, empty ones skipped; a piece that cannot be read in full ends the stream early.
TEST_F(LocalFileManagerInflateTest, InflatesAStreamCutIntoRangesOfFiles)
{
    const Bytes plain = Plain();
    const Bytes deflated = Deflated(plain);
    // Rounded down, so the last piece takes the rest: a size of 100 would give 33, 33 and 34, the
    // last as size - 2 * third.
    const auto third = static_cast<int32_t>(deflated.size() / 3);
    const auto size = static_cast<int32_t>(deflated.size());
    // Two thirds of the stream lie behind the four bytes of "head", the rest lies at the start of
    // the second file before "tail". A range read from a wrong offset would bring these letters
    // into the stream.
    Bytes first = AsBytes("head");
    first.insert(first.end(), deflated.begin(), deflated.begin() + 2 * third);
    PutBytes("first.pack", first);
    Bytes second(deflated.begin() + 2 * third, deflated.end());
    second.insert(second.end(), {'t', 'a', 'i', 'l'});
    PutBytes("second.pack", second);
    using Range = LocalFileManager::FileRange;
    // In the case with a range of the full size in second.pack, that range is longer than the
    // file, yet the result is 0, because the stream ends within the bytes that are there. In the
    // case past the end, first.pack holds only two thirds, so the stream stays unfinished and
    // gives -3.
    const struct Case {
        const char* what;
        std::vector<Range> ranges;
        int32_t result;
    } cases[] = {
        {"three pieces over two files",
         {{Path("first.pack"), 4, third}, {Path("second.pack"), 0, 0}, {Path("first.pack"), 4 + third, third},
          {Path("second.pack"), 0, size - 2 * third}},
         0},
        {"slices of a piece, each where the one before ended",
         {{Path("first.pack"), 4, third}, {Path("first.pack"), 4 + third, third},
          {Path("second.pack"), 0, size - 2 * third}},
         0},
        {"the whole stream named twice", {{Path("first.pack"), 4, 2 * third}, {Path("second.pack"), 0, size}}, 0},
        {"a piece past its file's end", {{Path("first.pack"), 4, 3 * third + 10}}, -3},
        {"a piece of a missing file", {{Path("first.pack"), 4, 2 * third}, {Path("missing.pack"), 0, 10}}, -3},
        {"no pieces", {}, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t next = 0;
        // The manager asks for one range at a time; false says that there are no more. With an
        // empty list the first call already returns false.
        const auto nextRange = [&](Range& range) {
            if (next == c.ranges.size()) {
                return false;
            }
            range = c.ranges[next++];
            return true;
        };
        Md5 written;
        // The bound of ten times the deflated size is well above the plain size, so it plays no
        // part in these cases. The digest is fed along with the file.
        EXPECT_EQ(LocalFileManager::InflateRangesToFile(nextRange, Path("out.bin"), size * 10, &written), c.result);
        if (c.result == 0) {
            EXPECT_EQ(ContentBytes("out.bin"), plain);
            // The digest has to be finished before its text is taken; it then equals that of the
            // plain bytes, so it covers the inflated content and not the packed one.
            written.Final();
            EXPECT_EQ(Narrow(written.ToHexString()), Md5Of(plain));
        }
    }
}

// A stream is inflated only as far as the size it may have: the bound of a file whose size is listed.
TEST_F(LocalFileManagerInflateTest, InflationStopsAtTheGivenSize)
{
    const Bytes plain = Plain();
    const Bytes deflated = Deflated(plain);
    PutBytes("source.z", deflated);
    const auto size = static_cast<int32_t>(plain.size());
    // The bound is inclusive: the exact size succeeds, and one byte less fails.
    EXPECT_EQ(LocalFileManager::InflateFile(Path("source.z"), Path("exact.bin"), size), 0);
    EXPECT_EQ(ContentBytes("exact.bin"), plain);
    EXPECT_EQ(LocalFileManager::InflateFile(Path("source.z"), Path("short.bin"), size - 1), -3);
    // A stopped inflation may leave a file, but not one longer than the bound.
    EXPECT_LE(ContentBytes("short.bin").size(), plain.size() - 1);
    EXPECT_EQ(LocalFileManager::InflateBufferToFile(ToArray(deflated), Path("buffer.bin"), size - 1), -3);
    // A stream of no content still has bytes of its own, yet it yields none, so even a bound of 0
    // lets it end well.
    EXPECT_EQ(LocalFileManager::InflateBufferToFile(ToArray(Deflated({})), Path("empty.bin"), 0), 0);
}

// Execution is given to those who may read and to no one else: for 0640 the read bits 0440, moved
// down by two, give 0110, and the result is 0750.
TEST_F(LocalFileManagerTest, MakeExecutableLetsEveryReaderRunTheFile)
{
    const struct Case {
        fs::perms before;
        fs::perms after;
    } cases[] = {
        {fs::perms(0644), fs::perms(0755)},
        {fs::perms(0600), fs::perms(0700)},
        {fs::perms(0640), fs::perms(0750)},
    };
    for (const Case& c : cases) {
        Put("program", "#!/bin/sh\n");
        // Set anew in each round, since the file still has the execute bits of the round before.
        fs::permissions(Real("program"), c.before);
        EXPECT_TRUE(LocalFileManager::MakeExecutable(Path("program")));
        EXPECT_EQ(fs::status(Real("program")).permissions(), c.after);
    }
    EXPECT_FALSE(LocalFileManager::MakeExecutable(Path("missing")));
    fs::create_directories(Real("folder"));
    // A folder has execute bits of its own, but only a regular file is accepted, so the call
    // fails.
    EXPECT_FALSE(LocalFileManager::MakeExecutable(Path("folder")));
}

} // namespace
