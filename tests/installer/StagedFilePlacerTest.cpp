#include "installer/StagedFilePlacer.h"

#include "files/LocalFileManager.h"
#include "installer/ReplacedFileCloser.h"
#include "installer/StagedFile.h"
#include "support/Printers.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/SyscallTrace.h"
#include "tests/net/ClientDriving.h"
#include "tests/support/ThreadCalls.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

namespace fs = std::filesystem;

// What the placer told of one file.
struct Report {
    bool installed = false;
    std::string failure;
};

// The placer's thread, held in the report of the first file it places, alone, until the test lets
// it go: whatever is handed over meanwhile waits for the same next batch.
class HeldPlacer {
public:
    // The reports go into reports, which outlives the object.
    HeldPlacer(const InstallFolder& folder, std::map<std::string, Report>& reports) : folder_(folder), reports_(reports)
    {
        std::promise<void> entered;
        Stage("First.dat", "first", [&entered, held = release_.get_future().share()](bool, const String&) {
            entered.set_value();
            held.wait();
        });
        entered.get_future().wait();
    }

    // Stages the content beside the file and hands it over, listed with its own MD5 or the one
    // given; the report comes once it is placed, or at once when refused.
    void Hand(const std::string& name, const std::string& content, const std::optional<std::string>& listed = {})
    {
        Stage(name, content, Recorder(name), listed);
    }
    // Hands over a file that was never staged.
    void HandUnstaged(const std::string& name)
    {
        const String target = folder_.Text() + String(name.c_str());
        placer_.Place(StagingPathOf(target), target, String(Md5Of(AsBytes(name)).c_str()), "test",
                      String(name.c_str()), Recorder(name));
    }
    void Release() { release_.set_value(); }
    void WaitUntilPlaced() { placer_.WaitUntilPlaced(); }
    StagedFilePlacer& Placer() { return placer_; }

private:
    StagedFilePlacer::Placed Recorder(const std::string& name)
    {
        return [this, name](bool installed, const String& failure) {
            const std::lock_guard hold(lock_);
            reports_[name] = {installed, Narrow(failure)};
        };
    }
    void Stage(const std::string& name, const std::string& content, StagedFilePlacer::Placed placed,
               const std::optional<std::string>& listed = {})
    {
        const String target = folder_.Text() + String(name.c_str());
        const std::string md5 = Md5Of(AsBytes(content));
        LocalFileManager::WriteBufferToFile(content.data(), static_cast<int32_t>(content.size()),
                                            StagingPathOf(target));
        InstallWrittenFile(placer_, StagingPathOf(target), target, String(listed.value_or(md5).c_str()),
                           String(md5.c_str()), "test", String(name.c_str()), std::move(placed));
    }

    const InstallFolder& folder_;
    std::promise<void> release_;
    std::mutex lock_;
    std::map<std::string, Report>& reports_;
    // Last: it places what it holds before the rest goes.
    StagedFilePlacer placer_;
};

// Where in the trace each kind of step of one file lies.
struct FileSteps {
    std::optional<std::size_t> contentSynced;
    std::optional<std::size_t> renamed;
    std::optional<std::size_t> recorded;
};

// Files handed over while the placer works are placed in one batch: each file's bytes are synced
// before its rename, every rename of the batch comes before the sync of its folders, each folder
// of the batch is synced once, and every record after those syncs.
TEST(PlacementDurability, FilesHandedOverTogetherShareTheSyncOfEachFolder)
{
    const InstallFolder folder;
    fs::create_directories(folder.Real("X"));
    fs::create_directories(folder.Real("Y"));
    const std::vector<std::string> batch = {"X/One.dat", "Y/Two.dat", "X/Three.dat", "Y/Four.dat"};
    folder.Put("X/Three.dat", "old three");
    folder.Put("X/Three.dat.INFO", Md5Of(AsBytes("old three")));
    // Its worker serves every test of the process: started before the trace, it stays untraced.
    static_cast<void>(ReplacedFileCloser::Instance());

    SyscallTrace trace;
    bool armed = false;
    std::map<std::string, Report> reports;
    std::thread([&] {
        armed = trace.Arm();
        if (armed) {
            HeldPlacer placer(folder, reports);
            for (const std::string& name : batch) {
                placer.Hand(name, "new " + name);
            }
            placer.Release();
            placer.WaitUntilPlaced();
        }
    }).join();
    if (!armed) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }

    std::map<std::string, FileSteps> files;
    std::size_t lastRename = 0;
    std::size_t firstRecord = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> syncsOfTheBatch;
    const std::vector<FolderStep> steps = StepsBelow(folder.Real(""), trace.Calls());
    for (std::size_t at = 0; at < steps.size(); ++at) {
        const FolderStep& step = steps[at];
        for (const std::string& name : batch) {
            if (step.call.IsSync() && step.path == Narrow(StagingPathOf(String(name.c_str())))) {
                files[name].contentSynced = at;
            }
            if (step.call.IsRename() && step.to == name) {
                files[name].renamed = at;
                lastRename = std::max(lastRename, at);
            }
            if (step.call.IsRename() && step.to == name + ".INFO") {
                files[name].recorded = at;
                firstRecord = std::min(firstRecord, at);
            }
        }
        if (step.call.IsSync() && (step.path == "X" || step.path == "Y")) {
            syncsOfTheBatch.push_back(at);
        }
    }
    for (const std::string& name : batch) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(reports[name].installed) << reports[name].failure;
        EXPECT_EQ(folder.ReadText(name), "new " + name);
        EXPECT_TRUE(HoldsItsTruth(folder, name));
        const FileSteps& file = files[name];
        ASSERT_TRUE(file.contentSynced && file.renamed && file.recorded);
        EXPECT_LT(*file.contentSynced, *file.renamed);
    }
    ASSERT_EQ(syncsOfTheBatch.size(), 2u) << "X and Y, once each";
    EXPECT_NE(steps[syncsOfTheBatch[0]].path, steps[syncsOfTheBatch[1]].path);
    for (const std::size_t sync : syncsOfTheBatch) {
        EXPECT_GT(sync, lastRename) << "a folder synced before every rename of its batch";
        EXPECT_LT(sync, firstRecord) << "a record written before its folder was synced";
    }
    EXPECT_EQ(folder.StagingFiles(), std::vector<std::string>{});
}

// A file that the install folder refuses, in a batch with others: told what was refused, the
// others are placed as if it were not there, its old content stays with no record that claims
// other content, and nothing it staged stays behind. The placer's end places what waits first.
TEST(StagedFilePlacer, AFileRefusedInABatchLeavesTheOthersPlaced)
{
    const InstallFolder folder;
    const struct Case {
        const char* what;
        const char* name;
        bool staged;
        bool listedContent;
        const char* failure;
    } cases[] = {
        {"its staged file gone", "Gone.dat", false, true, "could not write Gone.dat: No such file or directory"},
        {"a folder at its name", "Folder.dat", true, true, "could not rename Folder.dat: Invalid argument"},
        {"a folder at its record's name", "Odd.dat", true, true, "could not remove Odd.dat.INFO: Is a directory"},
        {"other content than listed", "Other.dat", true, false, ""},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) != "Folder.dat") {
            folder.Put(c.name, "old");
            folder.Put(std::string(c.name) + ".INFO", Md5Of(AsBytes("old")));
        }
    }
    fs::create_directories(folder.Real("Folder.dat"));
    fs::remove(folder.Real("Odd.dat.INFO"));
    fs::create_directories(folder.Real("Odd.dat.INFO"));

    std::map<std::string, Report> reports;
    {
        HeldPlacer placer(folder, reports);
        placer.Hand("Good.dat", "good");
        for (const Case& c : cases) {
            if (!c.staged) {
                placer.HandUnstaged(c.name);
            } else {
                placer.Hand(c.name, "new",
                            c.listedContent ? std::nullopt : std::optional<std::string>(Md5Of(AsBytes("listed"))));
            }
        }
        placer.Hand("Good2.dat", "good too");
        placer.Release();
    }

    for (const char* good : {"Good.dat", "Good2.dat"}) {
        EXPECT_TRUE(reports[good].installed) << good << ": " << reports[good].failure;
        EXPECT_TRUE(HoldsItsTruth(folder, good)) << good;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(reports.count(c.name), 1u);
        EXPECT_FALSE(reports[c.name].installed);
        EXPECT_EQ(reports[c.name].failure, c.failure);
        const std::string record = std::string(c.name) + ".INFO";
        if (fs::is_regular_file(folder.Real(c.name)) && fs::is_regular_file(folder.Real(record))) {
            EXPECT_TRUE(HoldsItsTruth(folder, c.name));
        }
        if (fs::is_regular_file(folder.Real(c.name))) {
            EXPECT_EQ(folder.ReadText(c.name), "old");
        }
    }
    EXPECT_EQ(folder.StagingFiles(), std::vector<std::string>{});
}

// A caller that stages a name again waits until its earlier content is in place with its record:
// the staged file is its own again only then.
TEST(StagedFilePlacer, AStagedNameIsFreeOnceItsContentIsInPlace)
{
    const InstallFolder folder;
    std::map<std::string, Report> reports;
    HeldPlacer placer(folder, reports);
    placer.Hand("Again.dat", "first content");
    placer.Release();
    const String staged = StagingPathOf(folder.Text() + u"Again.dat");
    placer.Placer().WaitUntilFree(staged);
    EXPECT_TRUE(reports["Again.dat"].installed);
    EXPECT_EQ(folder.ReadText("Again.dat"), "first content");
    EXPECT_TRUE(HoldsItsTruth(folder, "Again.dat"));
    EXPECT_FALSE(fs::exists(ToSystemPath(staged)));
}

// While a batch is placed, as many files as may wait are handed over and their caller goes on; the
// one after them waits for room until that batch is done, and then every one of them is placed.
TEST(StagedFilePlacer, AHandOverPastTheFilesThatMayWaitWaitsForTheBatchBeforeThem)
{
    const InstallFolder folder;
    std::map<std::string, Report> reports;
    HeldPlacer placer(folder, reports);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < StagedFilePlacer::MaxWaiting; ++i) {
        names.push_back("File" + std::to_string(i) + ".dat");
        placer.Hand(names.back(), "content of " + names.back());
    }
    names.push_back("Over.dat");
    std::atomic<pid_t> over{0};
    std::atomic<bool> handed{false};
    std::thread last([&] {
        over = ::gettid();
        placer.Hand("Over.dat", "content of Over.dat");
        handed = true;
    });
    const bool waited = Eventually([&] { return handed.load() || (over.load() != 0 && WaitsInAFutex(over.load())); });
    EXPECT_TRUE(waited);
    EXPECT_FALSE(handed.load()) << "handed over beside " << StagedFilePlacer::MaxWaiting << " waiting files";
    placer.Release();
    last.join();
    placer.WaitUntilPlaced();

    EXPECT_TRUE(handed.load());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(reports[name].installed) << reports[name].failure;
        EXPECT_EQ(folder.ReadText(name), "content of " + name);
        EXPECT_TRUE(HoldsItsTruth(folder, name));
    }
    EXPECT_EQ(folder.StagingFiles(), std::vector<std::string>{});
}

} // namespace
