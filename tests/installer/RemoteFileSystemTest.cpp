#include "installer/RemoteFileSystem.h"

#include "installer/LocalFileDigest.h"
#include "installer/RemoteFileDownloadManager.h"
#include "installer/RemoteFileSystemInfo.h"
#include "support/Printers.h"
#include "support/TemporaryFolder.h"
#include "tests/installer/HeldFileSystem.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/installer/ScriptedVersion.h"
#include "tests/installer/ScriptedInstallerHost.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// The records a cache check deletes, and what it leaves.
const std::vector<const char*> checkedRecords = {"INSTALLEDVERV2", "Versions.blob", "a.INFO", "sub/b.INFO",
                                                 "sub/deeper/c.INFO"};
// Only a name that ends with ".INFO" is a record.
const std::vector<const char*> keptByTheCheck = {"d.info",     ".cache/e.INFO",           "game.dat",
                                                 "PACKS.DONE", "PRIMARYBINARY",           "PACK1.FILE",
                                                 "c.INFO.old", "Saves/Slot1.INFORMATION", "Saves/Notes.INFO.txt"};

void PutCheckedFolder(const InstallFolder& folder)
{
    for (const char* name : checkedRecords) {
        folder.Put(name, "x");
    }
    for (const char* name : keptByTheCheck) {
        folder.Put(name, "x");
    }
}

void ExpectChecked(const InstallFolder& folder)
{
    for (const char* gone : checkedRecords) {
        EXPECT_FALSE(folder.Has(gone)) << gone;
    }
    for (const char* name : keptByTheCheck) {
        EXPECT_TRUE(folder.Has(name)) << name;
    }
}

class RemoteFileSystemTest : public testing::Test {
protected:
    RemoteFileSystemTest() { fileSystem_.SetLocalPath(folder_.Text()); }

    int PlatformRequests() const
    {
        int count = 0;
        for (const std::string& method : host_.Methods()) {
            count += method == "GetPlatform" ? 1 : 0;
        }
        return count;
    }
    static DownloadItem Listed(const std::string& name, const Bytes& content) { return TableItem(name, content); }

    ManualTime time_{2.0};
    ScriptedInstallerHost host_;
    InstallFolder folder_;
    RemoteFileSystem fileSystem_{&host_};
};

// While signed in without an allowed version, the platform record is asked for at the first tick
// and then whenever more than 7 s have passed since the last request.
TEST_F(RemoteFileSystemTest, AsksAgainEverySevenSecondsWhileNoVersionIsAllowed)
{
    fileSystem_.Tick();
    EXPECT_EQ(PlatformRequests(), 0) << "signed out";

    fileSystem_.SetLoginState(true);
    EXPECT_EQ(PlatformRequests(), 1) << "a login while not ready";
    const struct Step {
        double advance;
        int requests;
    } steps[] = {{0.0, 2}, {6.75, 2}, {0.25, 2}, {0.015625, 3}, {7.0, 3}, {0.015625, 4}};
    for (const Step& step : steps) {
        time_.Advance(step.advance);
        fileSystem_.Tick();
        EXPECT_EQ(PlatformRequests(), step.requests) << "after advancing " << step.advance;
    }

    // Once ready, a login change asks nothing; once a version is allowed, nor does the tick.
    GamePlatform platform;
    host_.SucceedPlatform(&platform);
    fileSystem_.SetLoginState(false);
    fileSystem_.SetLoginState(true);
    EXPECT_EQ(PlatformRequests(), 4);
    fileSystem_.GetInfo()->RequestBootstrapperVersions();
    Array<GameVersionData> versions;
    versions.Add(GameVersionData());
    host_.SucceedVersions("GetAllowedGameVersionsForBootStrapper", versions);
    time_.Advance(60.0);
    fileSystem_.Tick();
    EXPECT_EQ(PlatformRequests(), 4);

    // An empty reply starts the asking again.
    fileSystem_.GetInfo()->RequestBootstrapperVersions();
    host_.SucceedVersions("GetAllowedGameVersionsForBootStrapper", Array<GameVersionData>());
    fileSystem_.Tick();
    EXPECT_EQ(PlatformRequests(), 5);
    fileSystem_.SetLoginState(false);
    time_.Advance(60.0);
    fileSystem_.Tick();
    EXPECT_EQ(PlatformRequests(), 5);
}

TEST_F(RemoteFileSystemTest, VerifyCacheDeletesOnlyTheVerificationRecords)
{
    PutCheckedFolder(folder_);
    CapturedLog log;
    fileSystem_.VerifyCache();
    ASSERT_TRUE(TicksUntilChecked(fileSystem_));
    ExpectChecked(folder_);
    EXPECT_TRUE(log.Has("RemoteFileSystem::VerifyCache"));
    EXPECT_TRUE(log.Has("RemoteFileSystem::VerifyCache Done"));

    // A missing folder deletes nothing and fails nothing.
    fileSystem_.SetLocalPath(folder_.Text() + u"missing\\");
    fileSystem_.VerifyCache();
    EXPECT_TRUE(TicksUntilChecked(fileSystem_));
}

TEST_F(RemoteFileSystemTest, CheckFileStateNeedsTheListedSizeAndRecordedMd5)
{
    const Bytes content = AsBytes("listed content");
    const std::string md5 = Md5Of(content);
    std::string upper = md5;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const struct Case {
        const char* name;
        Bytes onDisk;
        const char* info; // null: no ".INFO"
        int32_t state;
    } cases[] = {
        {"current", content, md5.c_str(), 1},
        {"recorded in upper case", content, upper.c_str(), 1},
        {"empty record", content, "", 0},
        {"no record", content, nullptr, 0},
        {"another MD5", content, "00000000000000000000000000000000", 0},
        {"another size", AsBytes("listed content!"), md5.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("dir\\") + c.name;
        fileSystem_.GetInfo()->AddFile(Listed(name, content));
        folder_.Put(name, c.onDisk);
        if (c.info != nullptr) {
            folder_.Put(name + ".INFO", c.info);
        }
        EXPECT_EQ(fileSystem_.CheckFileState(String(name.c_str())), c.state);
    }
    fileSystem_.GetInfo()->AddFile(Listed("absent", content));
    EXPECT_EQ(fileSystem_.CheckFileState(String(u"absent")), 0);
    folder_.Put("unlisted", content);
    folder_.Put("unlisted.INFO", md5);
    EXPECT_EQ(fileSystem_.CheckFileState(String(u"unlisted")), 2);
}

// The installed file's own MD5 picks the patch: a stale ".INFO" never does.
TEST_F(RemoteFileSystemTest, ChoosePatchFollowsTheInstalledContent)
{
    const Bytes installed = AsBytes("version 1.1");
    const std::string current = Md5Of(installed);
    const std::string older = Md5Of(AsBytes("version 1.0"));
    DownloadItem item = Listed("Game.bin", AsBytes("version 1.2"));
    item.PatchInfos.Add(FilePatchInfo{10, String(u"p"), String(older.c_str())});
    item.PatchInfos.Add(FilePatchInfo{10, String(u"p"), String(current.c_str())});
    const struct Case {
        const char* name;
        bool present;
        const char* info;
        bool usePatch;
        int32_t index;
    } cases[] = {
        {"recorded and real agree", true, current.c_str(), true, 1},
        {"stale record of the older base", true, older.c_str(), true, 1},
        {"no record", true, nullptr, true, 1},
        {"no installed file", false, older.c_str(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder_.Real("Game.bin"));
        std::filesystem::remove(folder_.Real("Game.bin.INFO"));
        if (c.present) {
            folder_.Put("Game.bin", installed);
        }
        if (c.info != nullptr) {
            folder_.Put("Game.bin.INFO", c.info);
        }
        DownloadItem choice = item;
        LocalFileDigest digest(folder_.Text() + choice.FileName);
        fileSystem_.ChoosePatch(choice, digest);
        EXPECT_TRUE(choice.bPatchChecked);
        EXPECT_EQ(choice.bUsePatch, c.usePatch);
        EXPECT_EQ(choice.PatchIndex, c.index);
    }

    // A record that claims the patch's base while the content is another never steers a patch.
    folder_.Put("Game.bin", AsBytes("locally changed"));
    folder_.Put("Game.bin.INFO", older);
    DownloadItem choice = item;
    LocalFileDigest changed(folder_.Text() + choice.FileName);
    fileSystem_.ChoosePatch(choice, changed);
    EXPECT_FALSE(choice.bUsePatch);

    // The choice is made once.
    folder_.Put("Game.bin", installed);
    LocalFileDigest base(folder_.Text() + choice.FileName);
    fileSystem_.ChoosePatch(choice, base);
    EXPECT_FALSE(choice.bUsePatch);
}

TEST_F(RemoteFileSystemTest, HasInstalledVersionNeedsMoreThanOneCharacter)
{
    EXPECT_FALSE(fileSystem_.HasInstalledVersion());
    for (const auto& [text, installed] : {std::pair{"", false}, std::pair{"1", false}, std::pair{"1.", true},
                                          std::pair{"1.27|guid", true}}) {
        folder_.Put("INSTALLEDVERV2", text);
        EXPECT_EQ(fileSystem_.HasInstalledVersion(), installed) << '"' << text << '"';
    }
}

// A cache of many records in many folders, beside the small folder of what a check deletes and keeps.
constexpr int cacheFolders = 10;
constexpr int cacheRecordsPerFolder = 20;
constexpr int cacheRecords = cacheFolders * cacheRecordsPerFolder + 3;

std::string CachedFile(int folder, int file)
{
    return "Cache/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".bin";
}

void PutCache(const InstallFolder& folder)
{
    PutCheckedFolder(folder);
    for (int at = 0; at < cacheFolders; ++at) {
        for (int file = 0; file < cacheRecordsPerFolder; ++file) {
            folder.Put(CachedFile(at, file), "content");
            folder.Put(CachedFile(at, file) + ".INFO", "9a0364b9e99bb480dd25e1f0284c8555");
        }
    }
}

const std::vector<int> deletions = {__NR_unlink, __NR_unlinkat};

// The page's check runs on a thread of its own: the frames that ask for it and watch it reach the
// file system in none of their calls, and the check deletes what it deleted on the main thread.
// Its flush of the whole file system, which waits for whatever the machine has written for as long
// as the disk takes, is answered at once: what the frames do never waits for the disk.
TEST(CacheCheck, TheFramesGoOnWhileTheCacheIsChecked)
{
    SyscallLatch latch(fileSystemCalls);
    InstallerFixture fixture(nullptr, "http://files/");
    PutCache(fixture.Folder());
    RemoteFileSystem& fileSystem = fixture.FileSystem();
    CapturedLog log;
    std::optional<bool> asked;
    const FramesSeen frames = FramesOffTheFileSystem(
        latch,
        [&] {
            if (!asked) {
                // For the thread that starts the check and what it starts.
                asked = AnswerSyscallsAtOnce({__NR_syncfs});
                if (*asked) {
                    fileSystem.VerifyCache();
                }
            }
            fileSystem.Tick();
        },
        [&] { return asked.has_value() && (!*asked || !fileSystem.IsVerifyingCache()); });
    if (!frames.armed || asked == false) {
        GTEST_SKIP() << "the kernel offers no seccomp filter here";
    }
    EXPECT_TRUE(frames.wentOn);
    EXPECT_EQ(frames.call, std::nullopt) << "a frame reached the file system";
    ExpectChecked(fixture.Folder());
    EXPECT_EQ(RecordsLeft(fixture.Folder()), 0);
    EXPECT_FALSE(fixture.Folder().Has("VERIFYCACHE"));
    EXPECT_TRUE(log.Has("RemoteFileSystem::VerifyCache Done"));
}

// What a check has walked past may gain records again while it runs: a check asked for meanwhile
// runs once it has ended, whole.
TEST(CacheCheck, ACheckAskedForMeanwhileFollowsTheOneThatRuns)
{
    SyscallLatch latch(deletions, SyscallLatch::Holds::ThreadsItStarts);
    InstallerFixture fixture(nullptr, "http://files/");
    PutCache(fixture.Folder());
    RemoteFileSystem& fileSystem = fixture.FileSystem();
    CapturedLog log;
    if (!StartHeld(latch, [&] { fileSystem.VerifyCache(); })) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    ASSERT_TRUE(latch.WaitUntilHeld()) << "the check deleted nothing";
    fileSystem.VerifyCache();
    latch.Open();
    ASSERT_TRUE(TicksUntilChecked(fileSystem));
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RemoteFileSystem::VerifyCache Done"), 2);
    ExpectChecked(fixture.Folder());
    EXPECT_EQ(RecordsLeft(fixture.Folder()), 0);
}

// The launcher's end stops a check of a large cache at the entry after the one it deletes, and
// waits for it: nothing of the check outlives the file system.
TEST(CacheCheck, TheEndOfTheFileSystemStopsTheCheckAtItsNextEntry)
{
    SyscallLatch latch(deletions, SyscallLatch::Holds::ThreadsItStarts);
    InstallerFixture fixture(nullptr, "http://files/");
    PutCache(fixture.Folder());
    CapturedLog log;
    if (!StartHeld(latch, [&] { fixture.FileSystem().VerifyCache(); })) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    // Past INSTALLEDVERV2 and Versions.blob, into the walk.
    constexpr int passed = 10;
    for (int deleted = 0; deleted < passed; ++deleted) {
        ASSERT_TRUE(latch.WaitUntilHeld());
        latch.Release();
    }
    ASSERT_TRUE(latch.WaitUntilHeld());
    const std::optional<int> deleted = CallsAfterAStop(latch, [&] { fixture.Stop(); });
    ASSERT_TRUE(deleted) << "the end waited";
    EXPECT_EQ(*deleted, 1) << "the deletion held when the stop came, and no other";
    EXPECT_EQ(RecordsLeft(fixture.Folder()), cacheRecords - (passed + 1 - 2));
    EXPECT_FALSE(log.Has("RemoteFileSystem::VerifyCache Done"));
}

// The remote file system ended while its tick thread polls a slow download, as at the launcher's
// end: the thread ends before anything it reads goes, so the download's body goes nowhere but its
// folder, and nothing of the install appears in the folder the launcher runs in.
TEST(RemoteFileSystemThreads, EndedWhileItsTickPollsItWritesNothingOutsideItsFolder)
{
    const ManualTime time(1000.0);
    const TemporaryFolder running("running");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(running.Path());
    ScriptedDownloads downloads;
    InstallerFixture installer(&downloads, "http://files/v1.0/");
    // A compressed file: once fetched, the tick moves its body out of the slot's file beside it.
    const Bytes content = AsBytes("fetched slowly");
    const Bytes deflated = Deflated(content);
    installer.List("sub\\slow.dat", content, static_cast<int32_t>(deflated.size()));
    downloads.SlowPoll("http://files/v1.0/sub\\slow.dat", deflated);
    ASSERT_EQ(installer.Manager().AddDownload(String(u"sub\\slow.dat"), 0, true), RemoteFileDownloadManager::Started);

    installer.FileSystem().Tick();
    ASSERT_TRUE(downloads.WaitForSlowPoll());
    downloads.EndSlowPolls();
    installer.Stop();

    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(running.Path()));
    EXPECT_EQ(installer.Folder().StagingFiles(), std::vector<std::string>());
}

} // namespace
