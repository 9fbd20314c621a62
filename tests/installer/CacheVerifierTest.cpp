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
#include "tests/support/AnotherUser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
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

// An update whose files are in place but for one that it fetches, Data\Late.dat; one of those in
// place, Data\Map.dat, was overwritten behind its record, which only a cache check brings to light.
const std::vector<TocFile> updatedFiles = {
    {"Game", RandomBytes(300, 74), true, true, false},
    {"Data\\Map.dat", RandomBytes(2000, 75), true, false, false},
    {"Data\\Sky.dat", RandomBytes(900, 76), false, false, false},
    {"Data\\Late.dat", RandomBytes(700, 77), false, false, false},
};

void PutBeforeTheUpdate(const InstallFolder& folder)
{
    for (const TocFile& file : updatedFiles) {
        if (file.name != "Data\\Late.dat") {
            folder.Put(file.name, file.content);
            folder.Put(file.name + ".INFO", Md5Of(file.content));
        }
    }
    folder.Put("Data\\Map.dat", RandomBytes(2000, 78));
    folder.Put("PACKS.DONE", "");
    folder.Put("INSTALLEDVERV2", "1.0|guid-0");
}

// Where the install is when the page asks for the check.
enum class Moment { Start, Middle, LastStep };

// The frames of the launcher on a thread of their own from the install's last step on, with the
// latch held at the flush by which that step's thread makes the files durable before the version
// record; meanwhile they ask for the check. The frames end with the install.
void AskDuringTheLastStep(InstallerRun& run, const InstallFolder& folder)
{
    ASSERT_TRUE(run.TickUntil([&] {
        return run.Installer().GetState() == Installer::InitialFilesDone || InstallerRun::IsEnd(run.Installer().GetState());
    }));
    ASSERT_EQ(run.Installer().GetState(), Installer::InitialFilesDone) << Narrow(run.Installer().GetStatusText());
    SyscallLatch latch({__NR_syncfs}, SyscallLatch::Holds::ThreadsItStarts);
    std::atomic<bool> armed{false};
    std::atomic<bool> ask{false};
    std::atomic<bool> asked{false};
    std::atomic<bool> ended{false};
    std::thread frames([&] {
        armed = latch.Arm();
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (!InstallerRun::IsEnd(run.Installer().GetState()) && std::chrono::steady_clock::now() < deadline) {
            if (ask.exchange(false)) {
                run.FileSystem().VerifyCache();
                asked = true;
            }
            run.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ended = true;
    });
    // Past the flushes that come before, if any: the list's files are all in place with their
    // records when the last one comes.
    const auto atTheEnd = [&] {
        return folder.Has("Data\\Late.dat.INFO") && HoldsItsTruth(folder, "Data\\Late.dat") &&
               folder.Has("Data\\Sky.dat.INFO");
    };
    bool held = false;
    while (!ended.load() && latch.WaitUntilHeld()) {
        if (atTheEnd()) {
            held = true;
            break;
        }
        latch.Release();
    }
    if (held) {
        ask = true;
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (!(asked.load() && !run.FileSystem().IsVerifyingCache()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(run.FileSystem().IsVerifyingCache()) << "the check never ended";
        EXPECT_TRUE(folder.ReadText("INSTALLEDVERV2").empty()) << "recorded before the check";
    }
    latch.Open();
    frames.join();
    if (!armed.load()) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    ASSERT_TRUE(held) << "the last step was never held before its version record";
}

// The page's check asked for while an install runs, as "BootstrapperVerifyCache" may come at any
// time: at the install's start, and still under way while it judges its first files; in its
// middle, once the files judged so far are recorded and a file of its last list is still on its
// way; and during its last step, its files all in place and recorded, before it records the
// version. Each install ends true: the file damaged behind its record, which only the check could
// bring to light, is fetched again, every file holds its record, and the version is recorded once
// every file has been judged after the check; nothing fails for a record that the check removed.
// The next start, whatever it finds, finds every file right.
TEST(CacheCheck, ACheckAskedForDuringAnInstallIsTakenIntoAccount)
{
    const struct Crossing {
        const char* what;
        Moment moment;
    } crossings[] = {
        {"at its start, under way while the first files are judged", Moment::Start},
        {"in its middle, while a file of its last list is on its way", Moment::Middle},
        {"during its last step, before the version is recorded", Moment::LastStep},
    };
    for (const Crossing& crossing : crossings) {
        SCOPED_TRACE(crossing.what);
        const CapturedLog log;
        ScriptedDownloads downloads;
        InstallFolder folder;
        PutBeforeTheUpdate(folder);
        ServeToc(downloads, updatedFiles);
        const TocFile& late = updatedFiles[3];
        if (crossing.moment == Moment::Middle) {
            downloads.Hold(Url(late.name), late.content);
        }
        std::optional<InstallerRun> run(std::in_place, folder.Text(), &downloads);
        run->Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
        run->Installer().DownloadLastestRevision();
        switch (crossing.moment) {
        case Moment::Start: {
            // Held at its first removal, until the install has judged its first files and waits.
            SyscallLatch latch({__NR_unlink, __NR_unlinkat}, SyscallLatch::Holds::ThreadsItStarts);
            if (!StartHeld(latch, [&] { run->FileSystem().VerifyCache(); })) {
                GTEST_SKIP() << "the kernel offers no seccomp listener here";
            }
            ASSERT_TRUE(latch.WaitUntilHeld());
            EXPECT_TRUE(run->TickUntil([&] {
                return Narrow(run->Installer().GetStatusText()) == "Waiting for the cache check to end..." ||
                       InstallerRun::IsEnd(run->Installer().GetState());
            }));
            latch.Open();
            ASSERT_TRUE(TicksUntilChecked(run->FileSystem()));
            break;
        }
        case Moment::Middle:
            ASSERT_TRUE(run->TickUntil([&] { return downloads.RequestsOf(Url(late.name)) == 1; }));
            run->FileSystem().VerifyCache();
            ASSERT_TRUE(TicksUntilChecked(run->FileSystem()));
            downloads.Release(Url(late.name));
            break;
        case Moment::LastStep:
            AskDuringTheLastStep(*run, folder);
            if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
                return;
            }
            break;
        }
        ASSERT_TRUE(run->TickUntil([&] { return InstallerRun::IsEnd(run->Installer().GetState()); }));
        EXPECT_EQ(run->Installer().GetState(), Installer::Complete) << Narrow(run->Installer().GetStatusText());
        EXPECT_EQ(folder.ReadText("INSTALLEDVERV2"), "1.0|guid-1");
        EXPECT_EQ(downloads.RequestsOf(Url("Data\\Map.dat")), 1) << "the damaged file was not fetched again";
        EXPECT_FALSE(folder.Has(mark));
        run.reset();

        InstallerRun next(folder.Text(), &downloads);
        next.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
        EXPECT_EQ(next.Install(), Installer::Complete);
        for (const TocFile& file : updatedFiles) {
            EXPECT_EQ(folder.Read(file.name), file.content) << file.name;
            EXPECT_TRUE(HoldsItsTruth(folder, file.name)) << file.name;
        }
        EXPECT_EQ(downloads.RequestsOf(Url("Data\\Map.dat")), 1);
    }
}

// A check by a user who may read the install folder but not write it, or not a folder below it:
// it ends saying what it could not do, and meanwhile no version counts as installed and no file as
// verified. An install of the recorded version, started by the same user, asks for the check again
// and fails with its reason on the status line, fetching nothing, instead of passing as complete;
// the mark stays where it could be written. Once a user who may write the folder asks, the check
// ends well and the install judges every file and completes.
TEST(CacheCheck, ACheckThatCannotRemoveTheRecordsSaysSoAndTheVersionIsNotClaimed)
{
    const struct Unwritable {
        const char* what;
        // The folder the check may not write, below the install folder; empty for that itself.
        const char* folder;
        const char* failure;
        bool marked;
    } cases[] = {
        {"the install folder", "", "the cache check could not write VERIFYCACHE: Permission denied", false},
        {"a folder below it", "Data",
         "the cache check could not remove Data\\\\(Map|Sky)\\.dat\\.INFO: Permission denied", true},
    };
    for (const Unwritable& unwritable : cases) {
        SCOPED_TRACE(unwritable.what);
        const CapturedLog log;
        ScriptedDownloads downloads;
        InstallFolder folder;
        PutInstalled(folder);
        folder.Put("INSTALLEDVERV2", "1.0|guid-1");
        ServeToc(downloads, installedFiles);
        // Another user may read everything; what that user owns, that user may write.
        std::filesystem::permissions(folder.Real(""), std::filesystem::perms(0755));
        if (*unwritable.folder != '\0') {
            ASSERT_EQ(::chown(folder.Real("").c_str(), anotherUser, anotherGroup), 0);
        }
        InstallerRun run(folder.Text(), &downloads);
        run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
        RemoteFileSystem& fileSystem = run.FileSystem();
        fileSystem.GetInfo()->AddFile(TableItem(installedFiles[0].name, installedFiles[0].content));
        ASSERT_TRUE(fileSystem.HasInstalledVersion());

        if (!RunAsAnotherUser([&] { fileSystem.VerifyCache(); })) {
            GTEST_SKIP() << "the tests do not run as root: no other user's check can be made";
        }
        ASSERT_TRUE(TicksUntilChecked(fileSystem));
        const std::regex failure(unwritable.failure);
        EXPECT_TRUE(std::regex_match(Narrow(fileSystem.CacheCheckFailure()), failure))
            << Narrow(fileSystem.CacheCheckFailure());
        EXPECT_FALSE(log.Has("RemoteFileSystem::VerifyCache Done"));
        EXPECT_FALSE(fileSystem.HasInstalledVersion());
        EXPECT_EQ(fileSystem.CheckFileState(String(u"Game")), 0);
        EXPECT_EQ(folder.Has(mark), unwritable.marked);
        EXPECT_GT(RecordsLeft(folder), 0);

        RunAsAnotherUser([&] { run.Installer().DownloadLastestRevision(); });
        ASSERT_TRUE(run.TickUntil([&] { return InstallerRun::IsEnd(run.Installer().GetState()); }));
        EXPECT_EQ(run.Installer().GetState(), Installer::Stopped);
        const std::string status = Narrow(run.Installer().GetStatusText());
        EXPECT_TRUE(status.starts_with("Install failed: ")) << status;
        EXPECT_TRUE(std::regex_match(status.substr(std::min<std::size_t>(status.size(), 16)), failure)) << status;
        EXPECT_TRUE(downloads.Requests().empty());

        run.Installer().DownloadLastestRevision();
        ASSERT_TRUE(run.TickUntil([&] { return InstallerRun::IsEnd(run.Installer().GetState()); }));
        EXPECT_EQ(run.Installer().GetState(), Installer::Complete) << Narrow(run.Installer().GetStatusText());
        EXPECT_TRUE(fileSystem.CacheCheckFailure().IsEmpty());
        EXPECT_FALSE(folder.Has(mark));
        for (const TocFile& file : installedFiles) {
            EXPECT_TRUE(HoldsItsTruth(folder, file.name)) << file.name;
        }
        EXPECT_EQ(folder.ReadText("INSTALLEDVERV2"), "1.0|guid-1");
    }
}

} // namespace
