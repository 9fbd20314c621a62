#include "installer/CacheVerifier.h"

#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "support/Printers.h"
#include "tests/installer/HeldFileSystem.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/installer/ScriptedInstallerHost.h"
#include "tests/installer/ScriptedVersion.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

using Installer = RemoteFileSystemInstaller;

const std::string mark = "VERIFYCACHE";

// A complete install of three files: every one with its ".INFO", the version recorded.
const std::vector<TocFile> installedFiles = {
    {"Game", RandomBytes(300, 70), true, true, false},
    {"Data\\Map.dat", RandomBytes(2000, 71), false, false, false},
    {"Data\\Sky.dat", RandomBytes(900, 72), false, false, false},
};

void PutInstalled(const InstallFolder& folder)
{
    for (const TocFile& file : installedFiles) {
        folder.Put(file.name, file.content);
        folder.Put(file.name + ".INFO", Md5Of(file.content));
    }
    folder.Put("PACKS.DONE", "");
    folder.Put("INSTALLEDVERV2", "1.0|guid-1");
    folder.Put("Versions.blob", "blob");
}

// Right after the page's call, held before the check has touched the folder: the version counts
// as not installed, no file passes as verified, and an install started now waits, saying so, and
// fetches nothing. Once the check has run, that install checks every file: the one whose bytes were
// overwritten behind its record is fetched again, the others are found current and recorded anew.
TEST(CacheCheck, AnInstallStartedWhileTheCheckRunsWaitsForItAndChecksEveryFile)
{
    const ManualTime time(1000.0);
    const CapturedLog log;
    ScriptedDownloads downloads;
    InstallFolder folder;
    PutInstalled(folder);
    const TocFile& damaged = installedFiles[1];
    folder.Put(damaged.name, RandomBytes(damaged.content.size(), 73));
    ServeToc(downloads, installedFiles);
    InstallerRun run(folder.Text(), &downloads);
    run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
    RemoteFileSystem& fileSystem = run.FileSystem();
    fileSystem.GetInfo()->AddFile(TableItem(installedFiles[0].name, installedFiles[0].content));
    ASSERT_TRUE(fileSystem.HasInstalledVersion());
    ASSERT_EQ(fileSystem.CheckFileState(String(u"Game")), 1);

    SyscallLatch latch(fileSystemCalls, SyscallLatch::Holds::ThreadsItStarts);
    if (!StartHeld(latch, [&] { fileSystem.VerifyCache(); })) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    ASSERT_TRUE(latch.WaitUntilHeld()) << "the check never reached the folder";
    EXPECT_TRUE(fileSystem.IsVerifyingCache());
    EXPECT_FALSE(fileSystem.HasInstalledVersion());
    EXPECT_EQ(fileSystem.CheckFileState(String(u"Game")), 0);
    EXPECT_EQ(fileSystem.CheckFileState(String(u"Unlisted")), 2);

    run.Installer().DownloadLastestRevision();
    EXPECT_EQ(run.Installer().GetState(), Installer::DownloadingToc) << "not Complete: the record is void";
    for (int tick = 0; tick < 20; ++tick) {
        run.Tick();
    }
    EXPECT_EQ(Narrow(run.Installer().GetStatusText()), "Waiting for the cache check to end...");
    EXPECT_TRUE(downloads.Requests().empty()) << "fetched while the check ran";

    latch.Open();
    ASSERT_TRUE(run.TickUntil([&] { return InstallerRun::IsEnd(run.Installer().GetState()); }));
    ASSERT_EQ(run.Installer().GetState(), Installer::Complete) << Narrow(run.Installer().GetStatusText());
    EXPECT_EQ(downloads.RequestsOf(Url(damaged.name)), 1);
    for (const TocFile& file : installedFiles) {
        EXPECT_EQ(folder.Read(file.name), file.content) << file.name;
        EXPECT_EQ(folder.ReadText(file.name + ".INFO"), Md5Of(file.content)) << file.name;
        if (&file != &damaged) {
            EXPECT_EQ(downloads.RequestsOf(Url(file.name)), 0) << file.name;
        }
    }
    EXPECT_FALSE(folder.Has(mark));
    EXPECT_FALSE(folder.Has("Versions.blob.INFO"));
}

// The file system ended in the middle of the walk, as at the launcher's end: the folder keeps the
// check's mark, and the two records are gone. The next file system made on the folder finishes the
// check before anything passes as verified: while its check is held before its first look, a file
// whose record the first walk did not reach still does not pass; afterwards no record is left and
// the mark is gone.
TEST(CacheCheck, ACheckCutShortIsFinishedByTheNextFileSystemFirst)
{
    InstallFolder folder;
    PutInstalled(folder);
    for (int file = 0; file < 40; ++file) {
        folder.Put("Cache\\f" + std::to_string(file) + ".bin.INFO", "9a0364b9e99bb480dd25e1f0284c8555");
    }
    {
        ScriptedInstallerHost host;
        std::optional<RemoteFileSystem> fileSystem(std::in_place, &host);
        fileSystem->SetLocalPath(folder.Text());
        SyscallLatch latch({__NR_unlink, __NR_unlinkat}, SyscallLatch::Holds::ThreadsItStarts);
        if (!StartHeld(latch, [&] { fileSystem->VerifyCache(); })) {
            GTEST_SKIP() << "the kernel offers no seccomp listener here";
        }
        // Past INSTALLEDVERV2 and Versions.blob, into the walk.
        for (int deleted = 0; deleted < 4; ++deleted) {
            ASSERT_TRUE(latch.WaitUntilHeld());
            latch.Release();
        }
        ASSERT_TRUE(latch.WaitUntilHeld());
        ASSERT_TRUE(CallsAfterAStop(latch, [&] { fileSystem.reset(); }));
    }
    EXPECT_TRUE(folder.Has(mark));
    EXPECT_FALSE(folder.Has("INSTALLEDVERV2"));
    EXPECT_FALSE(folder.Has("Versions.blob"));
    ASSERT_GT(RecordsLeft(folder), 0);
    ASSERT_TRUE(folder.Has("Game.INFO") || folder.Has("Data\\Sky.dat.INFO"));

    ScriptedInstallerHost host;
    RemoteFileSystem next(&host);
    for (const TocFile& file : installedFiles) {
        next.GetInfo()->AddFile(TableItem(file.name, file.content));
    }
    SyscallLatch latch(fileSystemCalls, SyscallLatch::Holds::ThreadsItStarts);
    if (!StartHeld(latch, [&] { next.SetLocalPath(folder.Text()); })) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    ASSERT_TRUE(latch.WaitUntilHeld());
    EXPECT_TRUE(next.IsVerifyingCache());
    for (const TocFile& file : installedFiles) {
        EXPECT_EQ(next.CheckFileState(String(file.name.c_str())), 0) << file.name;
    }
    latch.Open();
    ASSERT_TRUE(TicksUntilChecked(next));
    EXPECT_EQ(RecordsLeft(folder), 0);
    EXPECT_FALSE(folder.Has(mark));
}

// The launcher ended at once after the page's call: its end waits for the check's first steps, so
// the records are gone, and what the walk did not reach is owed.
TEST(CacheCheck, AnEndRightAfterTheCallLeavesTheRecordsGoneAndTheRestOwed)
{
    InstallFolder folder;
    PutInstalled(folder);
    {
        ScriptedInstallerHost host;
        RemoteFileSystem fileSystem(&host);
        fileSystem.SetLocalPath(folder.Text());
        fileSystem.VerifyCache();
    }
    EXPECT_FALSE(folder.Has("INSTALLEDVERV2"));
    EXPECT_FALSE(folder.Has("Versions.blob"));
    EXPECT_TRUE(folder.Has(mark) || RecordsLeft(folder) == 0);
}

} // namespace
