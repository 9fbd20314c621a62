#include "installer/ReplacedFileCloser.h"

#include "support/OddFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;
namespace fs = std::filesystem;

namespace {

// How many of this process's descriptors refer to the file, also after its name is gone.
int DescriptorsOf(const fs::path& path)
{
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        if (target == path.string() || target == path.string() + " (deleted)") {
            ++count;
        }
    }
    return count;
}

void Put(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

String PathText(const fs::path& path)
{
    return String(path.string().c_str());
}

TEST(ReplacedFileCloser, ReplacedAndDeletedFilesStayOpenWhileHeldAndAreClosedAfterwards)
{
    const TemporaryFolder folder("closer");
    const fs::path replaced = folder.Path() / "replaced";
    const fs::path deleted = folder.Path() / "deleted";
    Put(replaced, "old");
    Put(deleted, "gone");
    ReplacedFileCloser& closer = ReplacedFileCloser::Instance();
    {
        const ReplacedFileCloser::Held oldReplaced = closer.Hold(PathText(replaced));
        const ReplacedFileCloser::Held oldDeleted = closer.Hold(PathText(deleted));
        const ReplacedFileCloser::Held missing = closer.Hold(PathText(folder.Path() / "missing"));
        EXPECT_TRUE(oldReplaced.IsHeld());
        EXPECT_TRUE(oldDeleted.IsHeld());
        EXPECT_FALSE(missing.IsHeld());
        Put(folder.Path() / "new", "new");
        fs::rename(folder.Path() / "new", replaced);
        fs::remove(deleted);
        EXPECT_EQ(DescriptorsOf(replaced), 1);
        EXPECT_EQ(DescriptorsOf(deleted), 1);
    }
    closer.WaitUntilClosed();
    EXPECT_EQ(DescriptorsOf(replaced), 0);
    EXPECT_EQ(DescriptorsOf(deleted), 0);
}

// What is no regular file is not held, and nothing waits for it: a named pipe's open would wait
// for a writer.
TEST(ReplacedFileCloser, HoldsOnlyRegularFilesAndNeverWaits)
{
    const TemporaryFolder folder("closer");
    const OddFile pipe(folder.Path() / "pipe", OddFile::Kind::NamedPipe);
    const OddFile inner(folder.Path() / "folder", OddFile::Kind::Folder);
    fs::create_symlink("/dev/null", folder.Path() / "device");
    ReplacedFileCloser& closer = ReplacedFileCloser::Instance();
    for (const char* odd : {"pipe", "folder", "device"}) {
        EXPECT_FALSE(closer.Hold(PathText(folder.Path() / odd)).IsHeld()) << odd;
    }
    EXPECT_FALSE(pipe.HadToLetGo()) << "the closer waited on the pipe";
    closer.WaitUntilClosed();
}

TEST(ReplacedFileCloser, HoldsNoMoreThanItsBoundAndHoldsAgainOnceClosed)
{
    const TemporaryFolder folder("closer");
    const fs::path file = folder.Path() / "file";
    Put(file, "content");
    ReplacedFileCloser& closer = ReplacedFileCloser::Instance();
    closer.WaitUntilClosed();
    {
        std::vector<ReplacedFileCloser::Held> held;
        for (std::size_t i = 0; i < ReplacedFileCloser::MaxOpen; ++i) {
            held.push_back(closer.Hold(PathText(file)));
            ASSERT_TRUE(held.back().IsHeld()) << i;
        }
        EXPECT_FALSE(closer.Hold(PathText(file)).IsHeld());
        EXPECT_EQ(DescriptorsOf(file), static_cast<int>(ReplacedFileCloser::MaxOpen));
    }
    closer.WaitUntilClosed();
    EXPECT_EQ(DescriptorsOf(file), 0);
    EXPECT_TRUE(closer.Hold(PathText(file)).IsHeld());
}

} // namespace
