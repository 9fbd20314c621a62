#include "installer/RemoteFileDownloadManager.h"

#include "installer/DownloadFileListThread.h"
#include "support/CostGrowth.h"
#include "support/OddFile.h"
#include "support/Printers.h"
#include "tests/installer/HeldFileSystem.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/installer/PatchBuilder.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/net/ClientDriving.h"
#include "tests/support/SyscallLatch.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

constexpr const char* managerStorage = "http://files/v1.0/";

class DownloadManager : public testing::Test {
protected:
    static std::string Url(const std::string& name) { return managerStorage + name; }
    std::string Temporary(const std::string& name) const { return Narrow(installer_.Folder().Text()) + name; }
    RemoteFileDownloadManager& Manager() { return installer_.Manager(); }
    const InstallFolder& Folder() const { return installer_.Folder(); }
    int32_t Add(const std::string& name, int32_t slot, bool canCancel = true)
    {
        return Manager().AddDownload(String(name.c_str()), slot, canCancel);
    }
    uint32_t FileErrors(const std::string& name) { return Manager().GetFileErrorCount(String(name.c_str())); }
    // An item with one patch from the installed content.
    static DownloadItem Patched(const std::string& name, const Bytes& installed, const Bytes& content,
                                int32_t patchSize)
    {
        DownloadItem item;
        item.FileName = String(name.c_str());
        item.FileVersionPath = String(u"1.0");
        item.FileSize = static_cast<int32_t>(content.size());
        item.MD5 = String(Md5Of(content).c_str());
        item.PatchInfos.Add(FilePatchInfo{patchSize, String(u"ignored"), String(Md5Of(installed).c_str())});
        return item;
    }
    // Ticks, the clock a step on each time so that retries come due, until no download is in the
    // table.
    bool TicksUntilIdle() { return TicksUntilIdle(Manager(), time_); }
    static bool TicksUntilIdle(RemoteFileDownloadManager& manager, ManualTime& time)
    {
        return Eventually([&] {
            time.Advance(tickSeconds);
            manager.Tick();
            return manager.GetActiveCount() == 0;
        });
    }

    static constexpr double tickSeconds = 0.05;
    String SlotText(int32_t slot) { return Manager().GetSlotStatusText(slot); }

    ManualTime time_{1000.0};
    ScriptedDownloads downloads_;
    InstallerFixture installer_{&downloads_, managerStorage};
};

TEST_F(DownloadManager, AddDownloadRefusesWhatItCannotStart)
{
    const Bytes content = AsBytes("content");
    installer_.List("a.dat", content);
    installer_.List("b.dat", content);
    downloads_.Hold(Url("a.dat"), content);
    downloads_.Hold(Url("b.dat"), content);

    EXPECT_EQ(Add("a.dat", 0), RemoteFileDownloadManager::Started);
    EXPECT_EQ(Add("A.DAT", 1), RemoteFileDownloadManager::AlreadyActive) << "the name is in flight";
    EXPECT_EQ(Add("b.dat", 0), RemoteFileDownloadManager::AlreadyActive) << "the slot is held";
    EXPECT_EQ(Add("missing.dat", 1), RemoteFileDownloadManager::NotInFileTable);
    EXPECT_EQ(Add("b.dat", RemoteFileDownloadManager::NoSlot), RemoteFileDownloadManager::Started);
    EXPECT_EQ(Manager().GetActiveCount(), 2u);
    EXPECT_EQ(FileErrors("missing.dat"), 1u);
    EXPECT_EQ(FileErrors("b.dat"), 0u);
    ASSERT_EQ(downloads_.Requests().size(), 2u);
    EXPECT_EQ(downloads_.Requests()[0].url, Url("a.dat"));
    EXPECT_EQ(downloads_.Requests()[0].target, Temporary("a.datTEMPFILE"));
    EXPECT_FALSE(downloads_.Requests()[0].temporary) << "its MD5 is taken as it is written";

    ScriptedInstallerHost host;
    RemoteFileSystem notReady(&host, &downloads_);
    EXPECT_EQ(notReady.GetDownloadManager()->AddDownload(String(u"a.dat"), 0, true),
              RemoteFileDownloadManager::NotReady);
    EXPECT_EQ(notReady.GetDownloadManager()->GetFileErrorCount(String(u"a.dat")), 1u);
}

// The list thread asks at each pass after every file of its list that waits for its stage or its
// placement, beside as many downloads in flight: one look answers for all of them, a name in any
// letter case being the file's, and costs their number, never its square.
TEST_F(DownloadManager, OneLookAnswersForManyNamesInTheirNumber)
{
    struct InFlight {
        ScriptedDownloads downloads;
        InstallerFixture installer{&downloads, managerStorage};
        // Each held file's name in capitals, then a name that no download has.
        Array<String> names;
    };
    const auto inFlight = [](std::size_t count) {
        auto flight = std::make_unique<InFlight>();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "Data\\f" + std::to_string(i) + ".dat";
            flight->installer.List(name, AsBytes(name));
            flight->downloads.Hold(Url(name), AsBytes(name));
            EXPECT_EQ(flight->installer.Manager().AddDownload(String(name.c_str()), RemoteFileDownloadManager::NoSlot,
                                                              true),
                      RemoteFileDownloadManager::Started);
            std::string capitals = name;
            std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                           [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
            flight->names.Add(String(capitals.c_str()));
            flight->names.Add(String(("Data\\g" + std::to_string(i) + ".dat").c_str()));
        }
        return flight;
    };
    const auto few = inFlight(4);
    const std::vector<bool> answers = few->installer.Manager().AreDownloading(few->names);
    ASSERT_EQ(answers.size(), 8u);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], i % 2 == 0) << Narrow(few->names[static_cast<uint32_t>(i)]);
    }
    const auto look = [](const std::unique_ptr<InFlight>& flight) {
        static_cast<void>(flight->installer.Manager().AreDownloading(flight->names));
    };
    EXPECT_LT(CostGrowth(inFlight, look, 64), linearGrowthBound);
}

TEST_F(DownloadManager, CurrentFileIsOnlyRecorded)
{
    const Bytes content = AsBytes("already here");
    installer_.List("sub\\current.dat", content);
    installer_.List("stale.dat", content);
    Folder().Put("sub\\current.dat", content);
    Folder().Put("stale.dat", AsBytes("already HERE"));
    downloads_.Hold(Url("stale.dat"), content);
    EXPECT_EQ(SlotText(0), String(u"Verifying file: "));

    EXPECT_EQ(Add("sub\\current.dat", 0), RemoteFileDownloadManager::Started);
    EXPECT_EQ(Manager().GetActiveCount(), 0u);
    EXPECT_FALSE(Manager().IsSlotActive(0));
    EXPECT_EQ(Folder().ReadText("sub\\current.dat.INFO"), Md5Of(content));
    EXPECT_EQ(SlotText(0), String(u"Verifying file: sub\\current.dat"));

    // The same size with another MD5 is fetched.
    EXPECT_EQ(Add("stale.dat", 0), RemoteFileDownloadManager::Started);
    EXPECT_EQ(downloads_.RequestsOf(Url("stale.dat")), 1);
    EXPECT_EQ(SlotText(0), String(u"Downloading: stale.dat"));
    EXPECT_TRUE(downloads_.RequestsOf(Url("sub\\current.dat")) == 0);
}

// A plain download is written beside its file and moved over it, by the decompression thread, only
// once its bytes have the listed MD5; a body of other bytes is a failed download, and the
// installed file stays as it was.
TEST_F(DownloadManager, PlainDownloadReplacesTheFileOnlyWhenVerified)
{
    const Bytes content = AsBytes("new content");
    installer_.List("game.dat", content);
    Folder().Put("game.dat", AsBytes("old"));
    Folder().Put("game.dat.INFO", Md5Of(AsBytes("old")));
    std::filesystem::create_hard_link(Folder().Real("game.dat"), Folder().Real("old-link"));
    downloads_.Serve(Url("game.dat"), AsBytes("corrupted!!"));

    ASSERT_EQ(Add("game.dat", 3), RemoteFileDownloadManager::Started);
    {
        CapturedLog log;
        ASSERT_TRUE(Eventually([&] {
            Manager().Tick();
            return Manager().GetErrorCount() == 1;
        }));
        EXPECT_TRUE(log.Has("RemoteFileDownloadManager::Tick: MD5 mismatch game.dat")) << log.Text();
    }
    EXPECT_EQ(Folder().ReadText("game.dat"), "old");
    EXPECT_FALSE(Folder().Has("game.datTEMPFILE"));
    EXPECT_EQ(Manager().GetErrorCount(), 1u);
    EXPECT_EQ(FileErrors("game.dat"), 1u);
    // Its slot was let go when its bytes were on disk, and may already serve another file.
    EXPECT_FALSE(Manager().IsSlotActive(3)) << "retried without a slot";
    EXPECT_TRUE(Manager().IsDownloading(String(u"game.dat")));

    downloads_.Serve(Url("game.dat"), content);
    ASSERT_TRUE(TicksUntilIdle());
    EXPECT_EQ(Folder().ReadText("game.dat"), "new content");
    EXPECT_EQ(Folder().ReadText("game.dat.INFO"), Md5Of(content));
    EXPECT_EQ(Folder().ReadText("old-link"), "old");
    EXPECT_FALSE(Folder().Has("game.datTEMPFILE"));
    EXPECT_FALSE(Manager().IsSlotActive(3));
    EXPECT_EQ(downloads_.RequestsOf(Url("game.dat")), 2);

    // An empty file is a download like any other.
    installer_.List("empty.dat", {});
    downloads_.Serve(Url("empty.dat"), {});
    ASSERT_EQ(Add("empty.dat", 0), RemoteFileDownloadManager::Started);
    ASSERT_TRUE(TicksUntilIdle());
    EXPECT_TRUE(Folder().Has("empty.dat"));
    EXPECT_EQ(Folder().ReadText("empty.dat.INFO"), Md5Of({}));
}

// A failed request is asked for again in its slot once its pause has passed: 1 s after the first
// failure, twice as long after each further one, at most 30 s. Every failure is counted and logged
// once, however often the download is ticked meanwhile; the eighth gives the file up, which frees
// the slot and asks for nothing more. A reset of the counts gives the file its attempts again.
TEST_F(DownloadManager, FailedRequestsWaitLongerEachTimeUntilTheFileIsGivenUp)
{
    const Bytes content = AsBytes("eventually");
    const struct Case {
        const char* what;
        int failures;
        std::vector<double> pauses;
        bool givenUp;
    } cases[] = {
        {"three failures", 3, {1, 2, 4}, false},
        {"a file that always fails", 1000, {1, 2, 4, 8, 16, 30, 30}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDownloads downloads;
        InstallerFixture fixture(&downloads, managerStorage);
        RemoteFileDownloadManager& manager = fixture.Manager();
        fixture.List("flaky.dat", content);
        downloads.Serve(Url("flaky.dat"), content, c.failures);
        CapturedLog log;
        ASSERT_EQ(manager.AddDownload(String(u"flaky.dat"), 2, true), RemoteFileDownloadManager::Started);
        manager.Tick();
        EXPECT_TRUE(manager.IsSlotActive(2)) << "the slot is held while the file waits";
        ASSERT_TRUE(TicksUntilIdle(manager, time_));

        const std::vector<double> pauses = downloads.PausesOf(Url("flaky.dat"));
        ASSERT_EQ(pauses.size(), c.pauses.size());
        // Pauses on the manual clock, which only the ticks above move: the failure is seen within a
        // tick of its request and the retry goes within a tick of its pause's end, whatever the
        // machine's speed.
        for (std::size_t i = 0; i < pauses.size(); ++i) {
            EXPECT_GE(pauses[i], c.pauses[i]) << i;
            EXPECT_LT(pauses[i], c.pauses[i] + 3 * tickSeconds) << i;
        }
        const auto failures = static_cast<uint32_t>(c.pauses.size() + (c.givenUp ? 1 : 0));
        EXPECT_EQ(manager.GetFileErrorCount(String(u"flaky.dat")), failures);
        EXPECT_EQ(manager.GetErrorCount(), failures);
        EXPECT_EQ(manager.HasGivenUp(String(u"flaky.dat")), c.givenUp);
        EXPECT_EQ(fixture.Folder().Has("flaky.dat"), !c.givenUp);
        int attempts = 0;
        int failureLines = 0;
        for (const std::string& line : log.Lines()) {
            attempts += line == "RemoteFileDownloadManager::InteralDownloadFile File flaky.dat" ? 1 : 0;
            failureLines += line.starts_with("RemoteFileDownloadManager::Tick: flaky.dat failed") ? 1 : 0;
        }
        EXPECT_EQ(attempts, static_cast<int>(c.pauses.size()) + 1);
        EXPECT_EQ(failureLines, static_cast<int>(failures));
        if (c.givenUp) {
            EXPECT_TRUE(log.Has("RemoteFileDownloadManager::Tick: flaky.dat failed 8 times, given up")) << log.Text();
            EXPECT_TRUE(log.Has("RemoteFileDownloadManager::Tick: flaky.dat failed (7 of 8), next attempt in 30 s"))
                << log.Text();
            time_.Advance(100.0);
            manager.Tick();
            EXPECT_EQ(downloads.RequestsOf(Url("flaky.dat")), 8);

            manager.ResetFileErrorCounts();
            EXPECT_FALSE(manager.HasGivenUp(String(u"flaky.dat")));
            ASSERT_EQ(manager.AddDownload(String(u"flaky.dat"), 2, true), RemoteFileDownloadManager::Started);
            EXPECT_EQ(downloads.RequestsOf(Url("flaky.dat")), 9) << "asked for at once";
        }
    }
}

// While a file waits for its next attempt the retry status names it, the attempts made of the
// eight and the whole seconds to the next one, counting down as the clock moves through the
// schedule; there is none while an attempt runs, nor once the file is given up. Of two files that
// wait, the one asked for again first is named.
TEST_F(DownloadManager, TheRetryStatusCountsDownTheScheduleOfTheFileThatWaits)
{
    const std::string map = "Content\\Maps\\Hollowmere.map";
    installer_.List(map, AsBytes("the map"));
    downloads_.Serve(Url(map), {}, 1000);
    const auto retry = [&] { return Narrow(Manager().GetRetryStatusText()); };
    const auto text = [](const std::string& name, int seconds, int attempt) {
        return "Retrying " + name + " in " + std::to_string(seconds) + " s (attempt " + std::to_string(attempt) +
               " of 8)";
    };
    EXPECT_EQ(retry(), "");
    ASSERT_EQ(Add(map, 0), RemoteFileDownloadManager::Started);
    EXPECT_EQ(retry(), "") << "the first attempt runs";
    Manager().Tick();

    const int schedule[] = {1, 2, 4, 8, 16, 30, 30};
    for (int attempt = 1; attempt <= 7; ++attempt) {
        SCOPED_TRACE(attempt);
        const int pause = schedule[attempt - 1];
        const struct Point {
            double into;
            int shown;
        } points[] = {{0.0, pause}, {pause / 2.0, (pause + 1) / 2}, {pause - 0.25, 1}};
        double elapsed = 0.0;
        for (const Point& point : points) {
            time_.Advance(point.into - elapsed);
            elapsed = point.into;
            Manager().Tick();
            EXPECT_EQ(retry(), text(map, point.shown, attempt)) << point.into << " s into the pause";
        }
        time_.Advance(pause - elapsed);
        Manager().Tick();
        EXPECT_EQ(retry(), "") << "asked for again";
        Manager().Tick();
    }
    EXPECT_TRUE(Manager().HasGivenUp(String(map.c_str())));
    EXPECT_EQ(retry(), "");

    for (const char* name : {"a.dat", "b.dat"}) {
        installer_.List(name, AsBytes(name));
        downloads_.Serve(Url(name), {}, 1000);
    }
    ASSERT_EQ(Add("a.dat", 1), RemoteFileDownloadManager::Started);
    Manager().Tick();
    time_.Advance(0.5);
    ASSERT_EQ(Add("b.dat", 2), RemoteFileDownloadManager::Started);
    Manager().Tick();
    EXPECT_EQ(retry(), text("a.dat", 1, 1));
    time_.Advance(0.5);
    Manager().Tick();
    EXPECT_EQ(retry(), text("b.dat", 1, 1)) << "a.dat is asked for again";
    Manager().Tick();
    EXPECT_EQ(retry(), text("b.dat", 1, 1)) << "a.dat waits 2 s now";
}

// A request without progress is given up by the watchdog after 30 s, then tried again after its
// pause; a reset of the error counts clears them.
TEST_F(DownloadManager, StalledRequestsFailAndStartAgain)
{
    installer_.List("stalled.dat", AsBytes("never"));
    downloads_.Stall(Url("stalled.dat"));
    ASSERT_EQ(Add("stalled.dat", 1), RemoteFileDownloadManager::Started);
    for (int tick = 0; tick < 40; ++tick) {
        time_.Advance(0.9);
        Manager().Tick();
    }
    EXPECT_EQ(downloads_.RequestsOf(Url("stalled.dat")), 2);
    EXPECT_EQ(FileErrors("stalled.dat"), 1u);
    EXPECT_EQ(Manager().GetErrorCount(), 1u);

    Manager().ResetErrorCount();
    Manager().ResetFileErrorCounts();
    EXPECT_EQ(Manager().GetErrorCount(), 0u);
    EXPECT_EQ(FileErrors("stalled.dat"), 0u);
}

// A finished patch or compressed download lets go of its slot as soon as its bytes are on disk: the
// slot's next download may start while the stage runs on, untouched by a cancel of the slot, and
// the body leaves the slot's temporary file for good.
TEST_F(DownloadManager, PatchAndCompressedDownloadsLetGoOfTheirSlotOnceTheirBytesAreOnDisk)
{
    const Bytes installed = AsBytes("version 1");
    const Bytes patched = AsBytes("version 2, longer");
    installer_.FileSystem().GetInfo()->AddFile(Patched("patched.dat", installed, patched, 40));
    Folder().Put("patched.dat", installed);
    Folder().Put("patched.dat.INFO", Md5Of(installed));
    const std::string patchUrl = Url("patched.dat." + Md5Of(installed) + ".PATCH");
    downloads_.Hold(patchUrl, PatchOf(installed, patched), 10);
    const Bytes inflated = AsBytes("inflated content");
    const Bytes deflated = Deflated(inflated);
    installer_.List("sub\\packed.dat", inflated, static_cast<int32_t>(deflated.size()));
    downloads_.Serve(Url("sub\\packed.dat"), deflated);

    ASSERT_EQ(Add("patched.dat", 4), RemoteFileDownloadManager::Started);
    ASSERT_EQ(Add("sub\\packed.dat", 5), RemoteFileDownloadManager::Started);
    const std::vector<ScriptedDownloads::Request> requests = downloads_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, patchUrl);
    EXPECT_EQ(requests[0].target, Temporary("TEMPFILE4"));
    EXPECT_EQ(requests[1].target, Temporary("TEMPFILE5"));
    EXPECT_TRUE(requests[0].temporary && requests[1].temporary) << "nobody asks for the MD5 of a body";

    String name;
    int32_t bytes = -1;
    Manager().Tick();
    // Handed to its stage in this tick: its record stays until a later one, however soon the stage
    // is done.
    EXPECT_TRUE(Manager().IsDownloading(String(u"sub\\packed.dat")));
    Manager().GetSlotShortText(4, name, bytes);
    EXPECT_EQ(name, String(u"patched.dat (Patch)"));
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(SlotText(4), String(u"Downloading: patched.dat (Patch)"));
    float fraction = 0.0f;
    Manager().GetProgressForFile(String(u"patched.dat"), fraction);
    EXPECT_FLOAT_EQ(fraction, 0.25f);

    downloads_.Release(patchUrl);
    Manager().Tick();
    // The patch's record goes only on a later tick, whatever its stage has done meanwhile; the
    // inflation, staged a tick before, may be done by now.
    EXPECT_FALSE(Manager().IsSlotActive(4));
    EXPECT_FALSE(Manager().IsSlotActive(5));
    EXPECT_TRUE(Manager().IsDownloading(String(u"patched.dat")));
    EXPECT_EQ(SlotText(4), String(u"Verifying file: "));
    const Bytes next = AsBytes("next in slot 4");
    installer_.List("next.dat", next);
    downloads_.Serve(Url("next.dat"), next);
    ASSERT_EQ(Add("next.dat", 4), RemoteFileDownloadManager::Started);
    EXPECT_EQ(SlotText(4), String(u"Downloading: next.dat"));
    Manager().CancelSlot(4);
    Manager().CancelSlot(5);
    ASSERT_TRUE(TicksUntilIdle());

    EXPECT_EQ(Folder().ReadText("patched.dat"), "version 2, longer");
    EXPECT_EQ(Folder().ReadText("patched.dat.INFO"), Md5Of(patched));
    EXPECT_EQ(Folder().Read("sub\\packed.dat"), inflated);
    EXPECT_EQ(Folder().ReadText("sub\\packed.dat.INFO"), Md5Of(inflated));
    for (const char* left : {"TEMPFILE4", "TEMPFILE5", "patched.dat.TEMP", "patched.dat.DOWNLOAD",
                             "sub\\packed.datTEMPFILE", "sub\\packed.dat.DOWNLOAD"}) {
        EXPECT_FALSE(Folder().Has(left)) << left;
    }
    EXPECT_EQ(downloads_.Requests().size(), 3u);
}

// A stage that does not give the listed file fetches the item again: the whole file after a
// patch, the compressed file after an inflation.
TEST_F(DownloadManager, AFailedStageFetchesTheFileAgain)
{
    const Bytes installed = AsBytes("old content");
    const Bytes wanted = AsBytes("the new content");
    const Bytes other = AsBytes("other content!!");
    const struct Case {
        const char* what;
        bool patch;
        Bytes firstBody;
        const char* logLine;
    } cases[] = {
        {"a corrupt patch", true, AsBytes("BSDIFF40 and no more"), "GenerateFileDiff: Corrupt patch"},
        {"a patch to other content", true, PatchOf(installed, other), "PatchingThread::Run(): MD5 mismatch game.dat"},
        {"data that does not inflate", false, AsBytes("not zlib at all"),
         "DecompressionThread::ProcessItem: cannot inflate game.dat"},
        {"data that inflates past the listed size", false, Deflated(AsBytes("the new content and more")),
         "DecompressionThread::ProcessItem: cannot inflate game.dat"},
        {"data that inflates to other content", false, Deflated(other),
         "DecompressionThread::ProcessItem: MD5 mismatch game.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDownloads downloads;
        InstallerFixture fixture(&downloads, managerStorage);
        const Bytes deflated = Deflated(wanted);
        DownloadItem item = c.patch ? Patched("game.dat", installed, wanted, 30) : DownloadItem();
        if (!c.patch) {
            item = fixture.List("game.dat", wanted, static_cast<int32_t>(deflated.size()));
        } else {
            item.CompressedFileSize = static_cast<int32_t>(deflated.size());
            fixture.FileSystem().GetInfo()->AddFile(item);
        }
        fixture.Folder().Put("game.dat", installed);
        fixture.Folder().Put("game.dat.INFO", Md5Of(installed));
        const std::string firstUrl = c.patch ? Url("game.dat." + Md5Of(installed) + ".PATCH") : Url("game.dat");
        downloads.Serve(firstUrl, c.firstBody);
        CapturedLog log;
        ASSERT_EQ(fixture.Manager().AddDownload(String(u"game.dat"), 0, true), RemoteFileDownloadManager::Started);
        fixture.Manager().Tick();
        downloads.Serve(Url("game.dat"), deflated);

        ASSERT_TRUE(TicksUntilIdle(fixture.Manager(), time_));
        EXPECT_EQ(fixture.Folder().Read("game.dat"), wanted);
        EXPECT_EQ(fixture.Folder().ReadText("game.dat.INFO"), Md5Of(wanted));
        EXPECT_EQ(downloads.Requests().size(), 2u);
        EXPECT_EQ(downloads.Requests().back().url, Url("game.dat"));
        EXPECT_EQ(fixture.Manager().GetErrorCount(), 1u);
        EXPECT_TRUE(log.Has(c.logLine)) << log.Text();
    }
}

// What the main thread's frames showed of slot 0 while the list thread was held.
struct HeldFrames {
    bool wentOn = false;
    // The file-system call a frame was held in.
    std::optional<int> call;
    std::string slotText;
    bool slotActive = false;
};

// The main thread's frames, on a thread of their own, until the named download has ended: each
// ticks the remote file system, as the connection's tick does, and reads what the page shows of
// the downloads. A latch holds that thread at any call that reaches the file system. Once the
// frames have ended, or waited for the hang limit (for that latch or for the held list thread),
// both latches let their threads go on for good.
HeldFrames FramesOfTheMainThread(InstallerFixture& fixture, const String& until, SyscallLatch& listLatch)
{
    SyscallLatch latch(fileSystemCalls);
    RemoteFileDownloadManager& manager = fixture.Manager();
    HeldFrames seen;
    const FramesSeen frames = FramesOffTheFileSystem(
        latch,
        [&] {
            fixture.FileSystem().Tick();
            String name;
            int32_t bytes = 0;
            manager.GetSlotShortText(0, name, bytes);
            static_cast<void>(manager.GetRetryStatusText());
            static_cast<void>(manager.GetActiveCount());
            seen.slotText = Narrow(manager.GetSlotStatusText(0));
            seen.slotActive = manager.IsSlotActive(0);
        },
        [&] { return !manager.IsDownloading(until); }, [&] { listLatch.Open(); });
    seen.wentOn = frames.wentOn;
    seen.call = frames.call;
    return seen;
}

// A tick polls the clients, which write their files, and moves and deletes files outside the
// manager's lock, and the list thread looks at the names its downloads will touch before its
// first download without it too: while the file system holds such a call of the list thread (a
// latch holds it there), the main thread's frames go on, show the download in its slot and reach
// the file system in none of their calls, while the ticks they ask for write a download started
// meanwhile in another slot and put it in place; once the call goes on, the held download ends as
// it would have.
TEST_F(DownloadManager, TheMainThreadGoesOnWhileTheListThreadWaitsForTheFileSystem)
{
    const std::vector<int> renames = {__NR_rename, __NR_renameat, __NR_renameat2};
    const std::vector<int> deletes = {__NR_unlink, __NR_unlinkat};
    const std::vector<int> looks = {__NR_lstat, __NR_newfstatat, __NR_statx};
    const std::vector<int> opens = {__NR_open, __NR_openat, __NR_openat2};
    const Bytes installed = AsBytes("version 1");
    const Bytes wanted = AsBytes("version 2, longer");
    const Bytes deflated = Deflated(wanted);
    const Bytes other = AsBytes("fetched meanwhile");
    const std::string patchUrl = Url("game.dat." + Md5Of(installed) + ".PATCH");
    const auto nothing = [](InstallerFixture&, ManualTime&) {};
    // What a transfer into slot 0 wrote, or an earlier run left there.
    const auto inSlot = [](InstallerFixture& fixture, ManualTime&) {
        fixture.Folder().Put("TEMPFILE0", AsBytes("part"));
    };
    const auto tick = [](InstallerFixture& fixture) { fixture.Manager().Tick(); };
    // The list thread's whole run of a list of the one file, from its look at the names on.
    const auto runList = [](InstallerFixture& fixture) {
        DownloadItem item;
        fixture.FileSystem().GetInfo()->FindFile(String(u"game.dat"), item);
        Array<DownloadItem> items;
        items.Add(item);
        DownloadFileListThread(&fixture.Manager(), items).Run();
    };
    const struct Case {
        const char* what;
        const std::vector<int>& calls;
        bool patch;
        // Failed requests before the body comes; held: the download stays in progress.
        int failuresFirst;
        bool held;
        // The download is started before the list thread is held; else the list thread starts it.
        bool started;
        // What the test thread does once the download has started, before the list thread's work.
        std::function<void(InstallerFixture&, ManualTime&)> then;
        // The list thread's work, from the held call on.
        std::function<void(InstallerFixture&)> listWork;
        const char* slotText;
        bool installs;
    } cases[] = {
        {"a body written as its client is polled", opens, false, 0, false, true, nothing, tick,
         "Downloading: game.dat", true},
        {"a compressed file's body moved out of its slot's file", renames, false, 0, false, true, nothing, tick,
         "Downloading: game.dat", true},
        {"a patch moved out of its slot's file", renames, true, 0, false, true, nothing, tick,
         "Downloading: game.dat (Patch)", true},
        {"what a failed transfer wrote, deleted", deletes, false, 1, false, true, inSlot, tick,
         "Downloading: game.dat", true},
        {"what a withdrawn download wrote, deleted", deletes, false, 0, true, true,
         [](InstallerFixture& fixture, ManualTime&) {
             fixture.Manager().Tick();
             fixture.Manager().CancelSlot(0);
         },
         tick, "Downloading: game.dat", false},
        {"a file left in the slot, deleted before the retry's request", deletes, false, 1, false, true,
         [&](InstallerFixture& fixture, ManualTime& time) {
             fixture.Manager().Tick();
             time.Advance(RemoteFileDownloadManager::RetrySchedule().firstPauseSeconds);
             inSlot(fixture, time);
         },
         tick, "Downloading: game.dat", true},
        {"the names of the list looked at before its first download", looks, false, 0, false, false, nothing, runList,
         "Verifying file: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Before the fixture: the manager's stage threads, started from the held thread, share its
        // filter, and their calls need the latch until the fixture has joined them.
        SyscallLatch latch(c.calls);
        ScriptedDownloads downloads;
        InstallerFixture fixture(&downloads, managerStorage);
        RemoteFileDownloadManager& manager = fixture.Manager();
        fixture.List("other.dat", other);
        downloads.Serve(Url("other.dat"), other);
        if (c.patch) {
            fixture.FileSystem().GetInfo()->AddFile(
                Patched("game.dat", installed, wanted, static_cast<int32_t>(PatchOf(installed, wanted).size())));
            fixture.Folder().Put("game.dat", installed);
            downloads.Serve(patchUrl, PatchOf(installed, wanted));
        } else {
            fixture.List("game.dat", wanted, static_cast<int32_t>(deflated.size()));
            if (c.held) {
                downloads.Hold(Url("game.dat"), deflated, 4);
            } else {
                downloads.Serve(Url("game.dat"), deflated, c.failuresFirst);
            }
        }
        if (c.started) {
            ASSERT_EQ(manager.AddDownload(String(u"game.dat"), 0, true), RemoteFileDownloadManager::Started);
        }
        c.then(fixture, time_);
        bool armed = false;
        std::thread listThread([&] {
            armed = latch.Arm();
            if (armed) {
                c.listWork(fixture);
            }
        });
        if (!latch.WaitUntilHeld()) {
            listThread.join();
            if (!armed) {
                GTEST_SKIP() << "the kernel offers no seccomp listener here";
            }
            FAIL() << "the list thread made no such call";
        }
        // Started meanwhile (a tick of a frame would write its body), and not after the held call.
        auto startOther = std::async(std::launch::async, [&] {
            return manager.AddDownload(String(u"other.dat"), 1, true);
        });
        const bool startedMeanwhile = startOther.wait_for(hangLimit) == std::future_status::ready;
        const HeldFrames frames =
            startedMeanwhile ? FramesOfTheMainThread(fixture, String(u"other.dat"), latch) : HeldFrames();
        const Bytes fetchedMeanwhile = fixture.Folder().Read("other.dat");
        latch.Open();
        listThread.join();
        ASSERT_TRUE(startedMeanwhile) << "the start waited for the held call";
        EXPECT_EQ(startOther.get(), RemoteFileDownloadManager::Started);
        EXPECT_TRUE(frames.wentOn) << "the main thread waited";
        EXPECT_EQ(frames.call, std::nullopt) << "a frame reached the file system";
        EXPECT_EQ(frames.slotText, c.slotText);
        EXPECT_EQ(frames.slotActive, c.started);
        EXPECT_EQ(fetchedMeanwhile, other);

        ASSERT_TRUE(TicksUntilIdle(manager, time_));
        EXPECT_EQ(fixture.Folder().StagingFiles(), std::vector<std::string>());
        EXPECT_EQ(fixture.Folder().Has("game.dat.INFO"), c.installs);
        if (c.installs) {
            EXPECT_EQ(fixture.Folder().Read("game.dat"), wanted);
        }
    }
}

// The folders of a name are judged in the time of the name's length, one look a folder, each
// below the one before: a look at each folder by its whole path cost the square of its depth.
TEST_F(DownloadManager, JudgingTheFoldersOfNamesCostsTimeInTheirLength)
{
    // Well below the longest path the system takes, beyond which no folder is judged.
    constexpr std::size_t size = 120;
    std::filesystem::path deepFolder = Folder().Real("");
    for (std::size_t depth = 0; depth < 16 * size / 2; ++depth) {
        deepFolder /= "a";
        std::filesystem::create_directory(deepFolder);
    }
    // Names of folders of their own below that deep folder.
    const auto deepNames = [](std::size_t length) {
        std::string folder;
        while (folder.size() < length) {
            folder += "a/";
        }
        std::vector<String> names;
        for (int i = 0; i < 20; ++i) {
            names.push_back(String((folder + std::to_string(i) + "/f").c_str()));
        }
        return names;
    };
    ASSERT_EQ(Manager().WhyNotRegular(deepNames(16 * size)), String());
    EXPECT_LT(CostGrowth(deepNames, [&](const std::vector<String>& names) { Manager().WhyNotRegular(names); }, size),
              linearGrowthBound);
}

// Long runs of names in a folder, which may be listed once rather than looked at name by name, are
// judged as name by name: the first name where something other than a regular file lies is named,
// among regular files and names with nothing there, in the first folder's run or the next one's,
// whether the folders hold few other entries or more than a listing is worth, and a name that no
// listing holds is looked at itself.
TEST_F(DownloadManager, LongRunsOfNamesInAFolderAreJudgedAsNameByName)
{
    using Kind = OddFile::Kind;
    constexpr int runNames = 40;
    const struct Case {
        const char* what;
        // Other files in each folder.
        int crowd;
        // At these of the names, the first run's in "A", the next one's in "B".
        std::vector<std::pair<int, Kind>> odd;
        // A name after the runs, below the case's folder.
        const char* after;
        // The name that the judgement gives, below the case's folder; none when it gives nothing.
        const char* named;
    } cases[] = {
        {"regular files and nothing", 0, {}, nullptr, nullptr},
        {"a pipe in the first run", 0, {{17, Kind::NamedPipe}}, nullptr, "A\\f17"},
        {"a link to nothing last in the next run", 0, {{2 * runNames - 1, Kind::LinkToNothing}}, nullptr, "B\\f79"},
        {"the earlier of a socket and a folder", 0, {{50, Kind::Socket}, {45, Kind::Folder}}, nullptr, "B\\f45"},
        {"a link to a file among many other entries", 12 * runNames, {{20, Kind::LinkToFile}}, nullptr, "A\\f20"},
        {"regular files among many other entries", 12 * runNames, {}, nullptr, nullptr},
        {"a folder's own entry after the runs", 0, {}, "B\\.", "B\\."},
        {"a name of the folder itself after the runs", 0, {}, "B\\", "B\\"},
        {"a name longer than the system takes", 0, {}, "B\\long", "B\\long"},
    };
    // The case's name below its folder, a "long" one made longer than a name may be.
    const auto expand = [](const std::string& below, const char* name) {
        const std::string whole = below + name;
        return whole.ends_with("long") ? whole + std::string(NAME_MAX, 'g') : whole;
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string below = "case" + std::to_string(number++) + "\\";
        std::vector<String> names;
        std::vector<std::unique_ptr<OddFile>> odds;
        for (int i = 0; i < 2 * runNames; ++i) {
            const std::string name = below + (i < runNames ? "A" : "B") + "\\f" + std::to_string(i);
            names.push_back(String(name.c_str()));
            const auto odd = std::find_if(c.odd.begin(), c.odd.end(), [i](const auto& at) { return at.first == i; });
            if (odd != c.odd.end()) {
                odds.push_back(std::make_unique<OddFile>(Folder().Real(name), odd->second));
            } else if (i % 3 == 0) {
                Folder().Put(name, "x");
            }
        }
        for (const char* folder : {"A", "B"}) {
            for (int i = 0; i < c.crowd; ++i) {
                Folder().Put(below + folder + "\\other" + std::to_string(i), "");
            }
        }
        if (c.after != nullptr) {
            names.push_back(String(expand(below, c.after).c_str()));
        }
        const String expected =
            c.named == nullptr ? String() : String((expand(below, c.named) + " is not a regular file").c_str());
        EXPECT_EQ(Manager().WhyNotRegular(names), expected);
        for (const auto& odd : odds) {
            EXPECT_TRUE(odd->IsThere());
            EXPECT_TRUE(odd->LeftOutsideAlone());
        }
    }
}

TEST_F(DownloadManager, CancelSlotWithdrawsOnlyCancellableDownloads)
{
    const Bytes content = AsBytes("held");
    installer_.List("one.dat", content);
    installer_.List("two.dat", content);
    downloads_.Hold(Url("one.dat"), content, 2);
    downloads_.Hold(Url("two.dat"), content, 2);
    ASSERT_EQ(Add("one.dat", 0), RemoteFileDownloadManager::Started);
    ASSERT_EQ(Add("two.dat", 1, false), RemoteFileDownloadManager::Started);
    Manager().Tick();

    Manager().CancelSlot(0);
    Manager().CancelSlot(1);
    Manager().Tick();
    EXPECT_FALSE(Manager().IsSlotActive(0));
    EXPECT_TRUE(Manager().IsSlotActive(1));
    EXPECT_EQ(downloads_.LiveClients(), 1) << "the withdrawn request is abandoned";
    EXPECT_FALSE(Manager().IsDownloading(String(u"one.dat")));

    String name(u"unchanged");
    int32_t bytes = 7;
    Manager().GetSlotShortText(0, name, bytes);
    Manager().GetSlotBytes(0, bytes);
    EXPECT_EQ(name, String(u"unchanged"));
    EXPECT_EQ(bytes, 7);
    float fraction = 1.0f;
    Manager().GetSlotProgress(0, name, fraction);
    EXPECT_EQ(fraction, 0.0f);
    Manager().GetSlotProgress(1, name, fraction);
    EXPECT_EQ(name, String(u"two.dat"));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
}

// A manager that ends (the launcher closed part-way through an install) while downloads are in
// flight, wait for their next attempt or wait for their stage removes what they leave: no partial
// download, slot file or body waiting for its stage stays, and whatever a stage had begun is
// finished true to its ".INFO".
TEST_F(DownloadManager, AManagerThatEndsLeavesNoStagingFileBehind)
{
    ScriptedDownloads& downloads = downloads_;
    InstallerFixture& installer = installer_;
    RemoteFileDownloadManager& manager = Manager();
    const InstallFolder& folder = Folder();
    const auto add = [&](const std::string& name, int32_t slot) {
        return manager.AddDownload(String(name.c_str()), slot, true);
    };

    const Bytes plain = RandomBytes(1000, 1);
    installer.List("held.dat", plain);
    downloads.Hold(Url("held.dat"), plain, 400);
    const Bytes packed = RandomBytes(2000, 2);
    const Bytes deflatedPack = Deflated(packed);
    installer.List("sub\\packed.dat", packed, static_cast<int32_t>(deflatedPack.size()));
    downloads.Hold(Url("sub\\packed.dat"), deflatedPack, 100);
    installer.List("late.dat", packed, static_cast<int32_t>(deflatedPack.size()));
    downloads.Hold(Url("late.dat"), deflatedPack, 100);
    const Bytes installed = AsBytes("version 1");
    const Bytes patched = AsBytes("version 2, longer");
    installer.FileSystem().GetInfo()->AddFile(
        Patched("patched.dat", installed, patched, static_cast<int32_t>(PatchOf(installed, patched).size())));
    folder.Put("patched.dat", installed);
    folder.Put("patched.dat.INFO", Md5Of(installed));
    downloads.Hold(Url("patched.dat." + Md5Of(installed) + ".PATCH"), PatchOf(installed, patched), 10);
    installer.List("flaky.dat", plain);
    downloads.Serve(Url("flaky.dat"), plain, 5, 300);

    ASSERT_EQ(add("held.dat", 0), RemoteFileDownloadManager::Started);
    ASSERT_EQ(add("sub\\packed.dat", 1), RemoteFileDownloadManager::Started);
    ASSERT_EQ(add("patched.dat", 2), RemoteFileDownloadManager::Started);
    ASSERT_EQ(add("flaky.dat", 3), RemoteFileDownloadManager::Started);
    ASSERT_EQ(add("late.dat", RemoteFileDownloadManager::NoSlot), RemoteFileDownloadManager::Started);
    ASSERT_TRUE(Eventually([&] {
        manager.Tick();
        return manager.GetFileErrorCount(String(u"flaky.dat")) == 1;
    }));
    for (const char* partial : {"held.datTEMPFILE", "TEMPFILE1", "TEMPFILE2", "late.dat.DOWNLOAD"}) {
        EXPECT_TRUE(folder.Has(partial)) << partial << " is being written";
    }

    // More bodies at once than the stage has workers: most still wait for it at the end.
    constexpr int bulk = 16;
    const Bytes large(512 * 1024, 'x');
    const Bytes deflatedLarge = Deflated(large);
    for (int i = 0; i < bulk; ++i) {
        const std::string name = "bulk" + std::to_string(i) + ".dat";
        installer.List(name, large, static_cast<int32_t>(deflatedLarge.size()));
        downloads.Serve(Url(name), deflatedLarge);
        ASSERT_EQ(add(name, RemoteFileDownloadManager::NoSlot), RemoteFileDownloadManager::Started);
    }
    manager.Tick();
    installer.Stop();

    EXPECT_EQ(folder.StagingFiles(), std::vector<std::string>());
    EXPECT_EQ(folder.Read("patched.dat"), installed);
    EXPECT_FALSE(folder.Has("held.dat"));
    for (int i = 0; i < bulk; ++i) {
        const std::string name = "bulk" + std::to_string(i) + ".dat";
        if (folder.Has(name + ".INFO")) {
            EXPECT_EQ(folder.ReadText(name + ".INFO"), Md5Of(folder.Read(name))) << name;
        }
    }
}

} // namespace
