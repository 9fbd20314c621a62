#include "installer/DownloadFileListThread.h"

#include "base/Clock.h"
#include "support/OddFile.h"
#include "support/Printers.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/net/ClientDriving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

constexpr const char* storage = "http://files/v1.0/";
const char* const reduction = "Reducing active downloads. Current: 1";

// The thread's retries come within milliseconds of the clock: every pause of the thread moves the
// clock on by its length in a step that costs real time, and the schedule's own pauses are the
// installer tests' concern.
void RetrySoon(InstallerFixture& fixture)
{
    fixture.Manager().SetRetrySchedule({0.001, 0.03});
}

// Stops and waits for a thread of the test's own when the test leaves its scope, also by a failed
// assertion: the thread must not outlive the fixture it downloads with.
class StopsAtScopeEnd {
public:
    explicit StopsAtScopeEnd(DownloadFileListThread& thread) : thread_(thread) {}
    ~StopsAtScopeEnd()
    {
        thread_.RequestStop();
        thread_.WaitForExit();
    }
    StopsAtScopeEnd(const StopsAtScopeEnd&) = delete;
    StopsAtScopeEnd& operator=(const StopsAtScopeEnd&) = delete;

private:
    DownloadFileListThread& thread_;
};

// The scripted clients on a manual clock: the thread's passes cost no real time, and only the
// watchdog's 30 s could end a held download (the held ones mark progress).
class ListThread : public testing::Test {
protected:
    ListThread() { RetrySoon(installer_); }
    ~ListThread() override
    {
        if (thread_) {
            thread_->RequestStop();
            thread_->WaitForExit();
        }
    }

    static std::string Url(const std::string& name) { return storage + name; }
    DownloadItem List(const std::string& name, const Bytes& content)
    {
        const DownloadItem item = installer_.List(name, content);
        items_.Add(item);
        return item;
    }
    void Start()
    {
        thread_ = std::make_unique<DownloadFileListThread>(&installer_.Manager(), items_);
        thread_->Start();
    }
    bool Finishes() { return Eventually([&] { return thread_->IsFinished(); }); }
    void AwaitRequests(std::size_t count)
    {
        ASSERT_TRUE(Eventually([&] { return downloads_.Requests().size() >= count; }))
            << downloads_.Requests().size() << " requests";
    }
    String SlotName(int32_t slot)
    {
        String name;
        int32_t bytes = 0;
        installer_.Manager().GetSlotShortText(slot, name, bytes);
        return name;
    }

    ManualTime time_{1000.0};
    ScriptedDownloads downloads_;
    InstallerFixture installer_{&downloads_, storage};
    Array<DownloadItem> items_;
    std::unique_ptr<DownloadFileListThread> thread_;
};

TEST_F(ListThread, StartsFromTheEndOfTheList)
{
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
        List(name, AsBytes(std::string(name) + " content"));
        downloads_.Hold(Url(name), AsBytes(std::string(name) + " content"), 3);
    }
    Start();
    AwaitRequests(3);
    ASSERT_TRUE(Eventually([&] { return thread_->GetBytesDone() == 9; })) << thread_->GetBytesDone();
    EXPECT_EQ(SlotName(0), String(u"c.dat"));
    EXPECT_EQ(SlotName(1), String(u"b.dat"));
    EXPECT_EQ(SlotName(2), String(u"a.dat"));
    EXPECT_FALSE(installer_.Manager().IsSlotActive(3));

    for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
        downloads_.Release(Url(name));
    }
    ASSERT_TRUE(Finishes());
    EXPECT_EQ(thread_->GetBytesDone(), 3 * 13);
    EXPECT_EQ(installer_.Folder().ReadText("b.dat"), "b.dat content");
    EXPECT_EQ(installer_.Manager().GetActiveCount(), 0u);
}

// More than six failed downloads withdraw everything in flight and go on with one slot; six do
// not. Two held downloads keep three slots busy meanwhile; the failing one is withdrawn while it
// waits for its next attempt, which then comes in the one slot.
TEST_F(ListThread, DropsToOneSlotAfterMoreThanSixFailures)
{
    const struct Case {
        int failures;
        bool reduces;
        int requestsOfFailing;
    } cases[] = {{6, false, 7}, {7, true, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failures << " failures");
        ScriptedDownloads downloads;
        InstallerFixture fixture(&downloads, storage);
        RetrySoon(fixture);
        Array<DownloadItem> items;
        for (const char* name : {"held1.dat", "held2.dat", "failing.dat"}) {
            items.Add(fixture.List(name, AsBytes(name)));
        }
        downloads.Hold(Url("held1.dat"), AsBytes("held1.dat"));
        downloads.Hold(Url("held2.dat"), AsBytes("held2.dat"));
        downloads.Serve(Url("failing.dat"), AsBytes("failing.dat"), c.failures);
        CapturedLog log;
        DownloadFileListThread thread(&fixture.Manager(), items);
        const StopsAtScopeEnd stops(thread);
        thread.Start();

        ASSERT_TRUE(Eventually([&] { return log.Has(reduction) || fixture.Folder().Has("failing.dat"); }));
        downloads.Release(Url("held1.dat"));
        downloads.Release(Url("held2.dat"));
        ASSERT_TRUE(Eventually([&] { return thread.IsFinished(); }));
        thread.WaitForExit();

        EXPECT_EQ(log.Has(reduction), c.reduces);
        EXPECT_EQ(downloads.RequestsOf(Url("failing.dat")), c.requestsOfFailing);
        EXPECT_EQ(downloads.RequestsOf(Url("held1.dat")), c.reduces ? 2 : 1);
        const std::vector<ScriptedDownloads::Request> requests = downloads.Requests();
        if (c.reduces) {
            // The three withdrawn files again, one at a time.
            ASSERT_GE(requests.size(), 3u);
            for (std::size_t i = requests.size() - 3; i < requests.size(); ++i) {
                EXPECT_EQ(requests[i].inFlight, 1) << requests[i].url;
            }
        }
        for (const char* name : {"held1.dat", "held2.dat", "failing.dat"}) {
            EXPECT_EQ(fixture.Folder().ReadText(name), name);
        }
        EXPECT_EQ(thread.GetBytesDone(), 9 + 9 + 11);
        EXPECT_EQ(fixture.Manager().GetErrorCount(), c.reduces ? 0u : 6u);
        EXPECT_EQ(fixture.Manager().GetFileErrorCount(String(u"failing.dat")), static_cast<uint32_t>(c.failures));
    }
}

// The bytes done never go back: a download that fails after some bytes counts from none again
// when it starts over, and the reduction withdraws downloads in flight with what they had
// counted; at the end every file counts exactly its size.
TEST_F(ListThread, BytesDoneNeverGoBack)
{
    List("held.dat", RandomBytes(500, 1));
    downloads_.Hold(Url("held.dat"), RandomBytes(500, 1), 300);
    List("a.dat", RandomBytes(1000, 2));
    downloads_.Serve(Url("a.dat"), RandomBytes(1000, 2), 3, 600);
    List("b.dat", RandomBytes(800, 3));
    downloads_.Serve(Url("b.dat"), RandomBytes(800, 3), 4, 200);
    CapturedLog log;
    int64_t highest = 0;
    std::vector<int64_t> lower;
    const auto sample = [&] {
        const int64_t done = thread_->GetBytesDone();
        if (done < highest) {
            lower.push_back(done);
        }
        highest = std::max(highest, done);
    };
    Start();
    ASSERT_TRUE(Eventually([&] {
        sample();
        return log.Has(reduction);
    }));
    downloads_.Release(Url("held.dat"));
    ASSERT_TRUE(Eventually([&] {
        sample();
        return thread_->IsFinished();
    }));
    EXPECT_TRUE(lower.empty()) << lower.front() << " after " << highest;
    EXPECT_EQ(thread_->GetBytesDone(), 500 + 1000 + 800);
    EXPECT_EQ(installer_.Folder().Read("a.dat"), RandomBytes(1000, 2));
}

// A withdrawn slot that the manager still holds (here by a download this thread did not start)
// is waited for: the item is fetched once the slot frees, never counted as done before.
TEST_F(ListThread, WaitsForASlotStillHeldAfterTheReduction)
{
    installer_.List("foreign.dat", AsBytes("foreign"));
    downloads_.Hold(Url("foreign.dat"), AsBytes("foreign"));
    ASSERT_EQ(installer_.Manager().AddDownload(String(u"foreign.dat"), 0, false), RemoteFileDownloadManager::Started);
    List("wanted.dat", AsBytes("wanted"));
    downloads_.Serve(Url("wanted.dat"), AsBytes("wanted"), 7);
    CapturedLog log;
    Start();

    ASSERT_TRUE(Eventually([&] { return log.Has(reduction); }));
    // Only the thread's pauses move the clock: once it has moved on by many passes, the thread has
    // gone through them without the slot, the retry long due.
    const double reduced = GetTimeSeconds();
    ASSERT_TRUE(Eventually([&] { return GetTimeSeconds() - reduced >= 100 * DownloadFileListThread::PassSeconds; }));
    EXPECT_FALSE(thread_->IsFinished());
    EXPECT_EQ(downloads_.RequestsOf(Url("wanted.dat")), 7) << "seven failures; the retry waited and was withdrawn";
    EXPECT_EQ(thread_->GetBytesDone(), 0);

    downloads_.Release(Url("foreign.dat"));
    ASSERT_TRUE(Finishes());
    EXPECT_EQ(installer_.Folder().ReadText("wanted.dat"), "wanted");
    EXPECT_EQ(downloads_.RequestsOf(Url("wanted.dat")), 8);
    EXPECT_EQ(downloads_.Requests().back().target, Narrow(installer_.Folder().Text()) + "wanted.datTEMPFILE");
    EXPECT_EQ(thread_->GetBytesDone(), 6);
}

TEST_F(ListThread, CurrentFilesAreCountedWithoutARequest)
{
    for (const char* name : {"one.dat", "sub\\two.dat"}) {
        List(name, AsBytes(name));
        installer_.Folder().Put(name, AsBytes(name));
    }
    Start();
    ASSERT_TRUE(Finishes());
    EXPECT_TRUE(downloads_.Requests().empty());
    EXPECT_EQ(thread_->GetBytesDone(), 7 + 11);
    EXPECT_EQ(installer_.Folder().ReadText("sub\\two.dat.INFO"), Md5Of(AsBytes("sub\\two.dat")));
}

// A slot that has come free takes the next item in the following pass, without the pause that
// waiting passes take: thirty current files cost only the last pass's pause.
TEST_F(ListThread, PausesOnlyWhenAPassChangedNothing)
{
    for (int i = 0; i < 30; ++i) {
        const std::string name = "current" + std::to_string(i) + ".dat";
        List(name, AsBytes(name));
        installer_.Folder().Put(name, AsBytes(name));
    }
    const double start = GetTimeSeconds();
    Start();
    ASSERT_TRUE(Finishes());
    EXPECT_LT(GetTimeSeconds() - start, 2 * DownloadFileListThread::PassSeconds);
    EXPECT_TRUE(downloads_.Requests().empty());
}

// A file whose bytes never verify lets go of its slot each time they are on disk, and is fetched
// again without one; the thread follows it to the end, and the manager giving it up ends the run
// naming it, while the other files are in place.
TEST_F(ListThread, AFileGivenUpAfterItsSlotWasLetGoEndsTheRun)
{
    installer_.Manager().SetRetrySchedule({0.0, 0.0});
    List("bad.dat", AsBytes("listed content"));
    downloads_.Serve(Url("bad.dat"), AsBytes("other content!"));
    List("good.dat", AsBytes("good"));
    downloads_.Serve(Url("good.dat"), AsBytes("good"));
    Start();

    ASSERT_TRUE(Finishes());
    EXPECT_EQ(Narrow(thread_->GetFailure()), "could not download bad.dat");
    EXPECT_EQ(downloads_.RequestsOf(Url("bad.dat")), static_cast<int>(RemoteFileDownloadManager::FailuresBeforeGivingUp));
    EXPECT_EQ(installer_.Folder().ReadText("good.dat"), "good");
    EXPECT_FALSE(installer_.Folder().Has("bad.dat"));
    EXPECT_EQ(installer_.Manager().GetActiveCount(), 0u);
}

// Before any download, the names of every file of a list longer than is judged at once are judged:
// something other than a regular file at one of them, in whichever batch, ends the run naming it,
// without a request, and stays.
TEST_F(ListThread, SomethingOtherThanAFileAtAnyFileOfALongListEndsTheRunFirst)
{
    using Kind = OddFile::Kind;
    constexpr uint32_t batch = DownloadFileListThread::JudgedTogether;
    constexpr uint32_t files = 2 * batch + 5;
    const struct Case {
        uint32_t file;
        const char* at;
        Kind kind;
    } cases[] = {
        {0, "", Kind::Folder},
        {batch - 1, "TEMPFILE", Kind::Socket},
        {batch, ".DOWNLOAD", Kind::NamedPipe},
        {files - 1, ".INFO", Kind::LinkToNothing},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.file << c.at);
        const std::string below = "case" + std::to_string(number++) + "\\f";
        items_ = Array<DownloadItem>();
        for (uint32_t i = 0; i < files; ++i) {
            const std::string name = below + std::to_string(i);
            List(name, AsBytes(name));
            downloads_.Serve(Url(name), AsBytes(name));
        }
        const std::string odd = below + std::to_string(c.file) + c.at;
        const OddFile there(installer_.Folder().Real(odd), c.kind);
        Start();
        ASSERT_TRUE(Finishes());
        EXPECT_EQ(Narrow(thread_->GetFailure()), odd + " is not a regular file");
        EXPECT_TRUE(downloads_.Requests().empty());
        EXPECT_TRUE(there.IsThere());
        thread_->WaitForExit();
    }
}

TEST_F(ListThread, EndsWithoutWorkWhenStoppedFirstOrGivenNothing)
{
    List("never.dat", AsBytes("never"));
    downloads_.Serve(Url("never.dat"), AsBytes("never"));
    thread_ = std::make_unique<DownloadFileListThread>(&installer_.Manager(), items_);
    thread_->RequestStop();
    thread_->Start();
    ASSERT_TRUE(Finishes());
    EXPECT_TRUE(downloads_.Requests().empty());
    EXPECT_EQ(thread_->GetBytesDone(), 0);

    DownloadFileListThread empty(&installer_.Manager(), Array<DownloadItem>());
    const StopsAtScopeEnd stops(empty);
    empty.Start();
    ASSERT_TRUE(Eventually([&] { return empty.IsFinished(); }));
    empty.WaitForExit();
    EXPECT_EQ(empty.GetBytesDone(), 0);
}

} // namespace
