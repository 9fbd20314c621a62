#include "installer/RemoteFileSystemInstaller.h"

#include "installer/ReplacedFileCloser.h"
#include "support/Printers.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PatchBuilder.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/installer/ScriptedVersion.h"
#include "tests/installer/SyscallTrace.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

namespace fs = std::filesystem;
using Installer = RemoteFileSystemInstaller;

std::string FolderOf(const std::string& relative)
{
    const std::string folder = fs::path(relative).parent_path().generic_string();
    return folder.empty() ? "." : folder;
}

bool IsRecord(const std::string& relative)
{
    static const std::set<std::string> records = {"INSTALLEDVERV2", "PRIMARYBINARY", "Versions.blob", "PACKS.DONE",
                                                  "VERIFYCACHE"};
    const std::string name = fs::path(relative).filename().string();
    return records.contains(name) || name.ends_with(".INFO");
}

using Step = FolderStep;

// A rename that puts something under a name the installer's readers take as installed.
bool IntoPlace(const Step& step)
{
    return step.call.IsRename() && !step.to.empty() && !IsStagingName(fs::path(step.to).filename().string());
}

// What one install did in its folder, call by call, as the traced threads made the calls.
class InstallSteps {
public:
    InstallSteps(const fs::path& folder, const std::vector<SyscallTrace::Call>& calls)
        : steps_(StepsBelow(folder, calls))
    {
    }

    // Renames into place of a file's content whose source was not synced after it was last opened
    // for writing. A ".INFO" needs no sync of its own: it comes after what it names is on the disk,
    // and one that a cut leaves torn or empty matches no digest.
    std::vector<std::string> UnsyncedContent() const
    {
        std::vector<std::string> found;
        for (std::size_t at = 0; at < steps_.size(); ++at) {
            if (!IntoPlace(steps_[at]) || steps_[at].to.ends_with(".INFO")) {
                continue;
            }
            const std::string& source = steps_[at].path;
            std::size_t written = 0;
            for (std::size_t before = 0; before < at; ++before) {
                written = steps_[before].call.IsOpenForWriting() && steps_[before].path == source ? before : written;
            }
            if (!SyncedBetween(written, at, [&](const Step& sync) { return sync.path == source; })) {
                found.push_back(source + " -> " + steps_[at].to);
            }
        }
        return found;
    }

    // ".INFO" renames that came before their file's rename into place was on the disk: no sync of
    // the file's folder (nor of its file system) between the two.
    std::vector<std::string> RecordsBeforeTheirFile() const
    {
        std::vector<std::string> found;
        for (std::size_t at = 0; at < steps_.size(); ++at) {
            if (!IntoPlace(steps_[at]) || !steps_[at].to.ends_with(".INFO")) {
                continue;
            }
            const std::string file = steps_[at].to.substr(0, steps_[at].to.size() - 5);
            const std::optional<std::size_t> renamed = LastRenameOnto(file, at);
            const auto ofItsFolder = [&](const Step& sync) { return sync.path == FolderOf(file); };
            if (renamed && !SyncedBetween(*renamed, at, ofItsFolder)) {
                found.push_back(steps_[at].to);
            }
        }
        return found;
    }

    // Opens for writing, and truncations, of a record under its own name.
    std::vector<std::string> RecordsWrittenInPlace() const
    {
        std::vector<std::string> found;
        for (const Step& step : steps_) {
            const int number = step.call.number;
            const bool writes = step.call.IsOpenForWriting() || number == __NR_truncate || number == __NR_ftruncate;
            if (writes && IsRecord(step.path)) {
                found.push_back(step.path);
            }
        }
        return found;
    }

    // Where the version record was last renamed into place.
    std::optional<std::size_t> VersionRecorded() const { return LastRenameOnto("INSTALLEDVERV2", steps_.size()); }

    // Renames into place that were not on the disk (their folder, or the file system, not synced
    // after them) by the time the version was recorded.
    std::vector<std::string> UnsyncedBefore(std::size_t recorded) const
    {
        std::vector<std::string> found;
        for (std::size_t at = 0; at < recorded; ++at) {
            if (IntoPlace(steps_[at]) && steps_[at].to != "INSTALLEDVERV2" &&
                !SyncedBetween(at, recorded, [&](const Step& sync) { return sync.path == FolderOf(steps_[at].to); })) {
                found.push_back(steps_[at].to);
            }
        }
        return found;
    }

    // What was renamed or opened for writing in the folder after the step.
    std::vector<std::string> WrittenAfter(std::size_t recorded) const
    {
        std::vector<std::string> found;
        for (std::size_t at = recorded + 1; at < steps_.size(); ++at) {
            if (steps_[at].call.IsRename() || steps_[at].call.IsOpenForWriting()) {
                found.push_back(steps_[at].path);
            }
        }
        return found;
    }

    bool SyncedAfter(std::size_t at) const
    {
        return SyncedBetween(at, steps_.size(), [](const Step& sync) { return sync.path == "."; });
    }

    bool RenamedOnto(const std::string& name) const { return LastRenameOnto(name, steps_.size()).has_value(); }

private:
    std::optional<std::size_t> LastRenameOnto(const std::string& name, std::size_t before) const
    {
        std::optional<std::size_t> found;
        for (std::size_t at = 0; at < before; ++at) {
            found = IntoPlace(steps_[at]) && steps_[at].to == name ? std::optional(at) : found;
        }
        return found;
    }

    // A sync that matches, or a sync of the whole file system, after first and before last.
    template <typename Matches>
    bool SyncedBetween(std::size_t first, std::size_t last, const Matches& matches) const
    {
        for (std::size_t at = first + 1; at < last; ++at) {
            const Step& step = steps_[at];
            if (step.call.IsSync() && (step.call.number == __NR_syncfs || matches(step))) {
                return true;
            }
        }
        return false;
    }

    std::vector<Step> steps_;
};

// Joined with ", " for a failure message.
std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// An install of every kind of file, traced: a file cut from a pack, a plain initial file, a
// compressed one, one patched from the copy in place and a plain one. Every file's bytes are
// synced before their rename into place, and that rename before the ".INFO" that claims it; no
// record is ever written under its own name; the version record comes last, once every rename
// before it (the records' too) is on the disk, and nothing is written after it.
TEST(InstallDurability, EveryRecordFollowsWhatItClaimsOntoTheDisk)
{
    const ManualTime time(1000.0);
    const CapturedLog log;
    ScriptedDownloads downloads;
    const InstallFolder folder;
    const Bytes before = RandomBytes(3000, 80);
    Bytes after = before;
    after.insert(after.begin() + 1000, 300, uint8_t{7});
    const std::vector<TocFile> files = {
        {"Game", RandomBytes(400, 81), true, true, false},
        {"Packed.dat", RandomBytes(1200, 82), false, false, false},
        {"Data\\Zipped.dat", AsBytes(std::string(6000, 'z')), false, false, true},
        {"Data\\Patched.dat", after, false, false, false, before},
        {"Data\\Plain.dat", RandomBytes(800, 83), false, false, false},
    };
    folder.Put("Data\\Patched.dat", before);
    folder.Put("Data\\Patched.dat.INFO", Md5Of(before));
    PackSet packs;
    packs.Piece("Packed.dat", 1, Deflated(files[1].content), 0);
    ServePacks(downloads, packs);
    ServeToc(downloads, files);
    // Its worker serves every test of the process: started before the trace, it stays untraced.
    static_cast<void>(ReplacedFileCloser::Instance());

    SyscallTrace trace;
    bool armed = false;
    int32_t state = -1;
    std::string status;
    std::thread([&] {
        armed = trace.Arm();
        if (armed) {
            InstallerRun run(folder.Text(), &downloads);
            run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
            state = run.Install();
            status = Narrow(run.Installer().GetStatusText());
        }
    }).join();
    if (!armed) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    ASSERT_EQ(state, Installer::Complete) << status;
    EXPECT_EQ(downloads.RequestsOf(Url("Packed.dat")), 0) << "cut from its pack";
    EXPECT_EQ(downloads.RequestsOf(PatchUrl(files[3])), 1);
    EXPECT_EQ(downloads.RequestsOf(Url("Data\\Patched.dat")), 0) << "patched";
    for (const TocFile& file : files) {
        EXPECT_TRUE(HoldsItsTruth(folder, file.name)) << file.name;
    }

    const InstallSteps steps(folder.Real(""), trace.Calls());
    for (const TocFile& file : files) {
        const std::string name = fs::path(folder.Real(file.name)).lexically_relative(folder.Real("")).generic_string();
        EXPECT_TRUE(steps.RenamedOnto(name)) << name << " was not renamed into place";
        EXPECT_TRUE(steps.RenamedOnto(name + ".INFO")) << name << ".INFO was not renamed into place";
    }
    EXPECT_TRUE(steps.UnsyncedContent().empty()) << Listed(steps.UnsyncedContent());
    EXPECT_TRUE(steps.RecordsBeforeTheirFile().empty()) << Listed(steps.RecordsBeforeTheirFile());
    EXPECT_TRUE(steps.RecordsWrittenInPlace().empty()) << Listed(steps.RecordsWrittenInPlace());
    const std::optional<std::size_t> recorded = steps.VersionRecorded();
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(steps.UnsyncedBefore(*recorded).empty()) << Listed(steps.UnsyncedBefore(*recorded));
    EXPECT_TRUE(steps.WrittenAfter(*recorded).empty()) << Listed(steps.WrittenAfter(*recorded));
    EXPECT_TRUE(steps.SyncedAfter(*recorded)) << "the version record's name is on the disk";
}

// The retry line of a file that did not fit: "Retrying <file> in <n> s (attempt <k> of 8): could not
// write <file>: <the system's reason>".
bool IsFullDiskRetry(const std::string& status, const std::string& name)
{
    static const std::regex countdown(R"( in [0-9]+ s \(attempt [1-7] of 8\): could not write )");
    const std::string head = "Retrying " + name;
    const std::string tail = name + ": File too large";
    return status.starts_with(head) && status.ends_with(tail) && status.size() > head.size() + tail.size() &&
           std::regex_match(status.substr(head.size(), status.size() - head.size() - tail.size()), countdown);
}

// A full disk, as a limit on the size of the process's files: a file that does not fit, whether its
// download or its inflation meets the limit, is retried with the cause in the status, then ends
// the install with it. The bar keeps the figure it reached, no record claims bytes that are not
// there, the version is not recorded, and the next start with room completes.
TEST(InstallDurability, AFullDiskNamesTheFileAndTheNextStartWithRoomCompletes)
{
    const struct Case {
        const char* meets;
        TocFile big;
    } cases[] = {
        {"the download", {"Data\\Big.dat", RandomBytes(20000, 90), false, false, false}},
        {"the inflation", {"Data\\Big.dat", AsBytes(std::string(20000, 'b')), false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meets);
        ManualTime time(1000.0);
        const CapturedLog log;
        ScriptedDownloads downloads;
        const InstallFolder folder;
        const std::vector<TocFile> files = {
            {"Game", RandomBytes(300, 91), true, true, false},
            {"Small.dat", RandomBytes(200, 92), false, false, false},
            c.big,
        };
        folder.Put("PACKS.DONE", "");
        ServeToc(downloads, files);
        InstallerRun run(folder.Text(), &downloads);
        run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
        Installer& installer = run.Installer();
        float shown = 0.0f;
        bool retryShown = false;
        {
            const FileSizeLimit limit(4096);
            installer.DownloadLastestRevision();
            ASSERT_TRUE(run.TickUntilWhileTimePasses(time, [&] {
                if (InstallerRun::IsEnd(installer.GetState())) {
                    return true;
                }
                shown = installer.GetProgressFraction(shown);
                retryShown = retryShown || IsFullDiskRetry(Narrow(installer.GetStatusText()), c.big.name);
                return false;
            }));
        }
        EXPECT_EQ(installer.GetState(), Installer::Stopped);
        EXPECT_EQ(Narrow(installer.GetStatusText()), "Install failed: could not write Data\\Big.dat: File too large");
        EXPECT_TRUE(retryShown);
        EXPECT_GE(shown, 25.0f) << "the initial files are installed";
        EXPECT_EQ(installer.GetProgressFraction(shown), shown) << "the bar keeps what it showed";
        EXPECT_EQ(installer.GetProgressFraction(0.0f), shown);
        EXPECT_EQ(folder.ReadText("INSTALLEDVERV2"), "");
        EXPECT_FALSE(folder.Has("Data\\Big.dat.INFO"));
        for (const auto& entry : fs::recursive_directory_iterator(folder.Real(""))) {
            const std::string name = entry.path().lexically_relative(folder.Real("")).generic_string();
            if (name.ends_with(".INFO")) {
                EXPECT_TRUE(HoldsItsTruth(folder, name.substr(0, name.size() - 5))) << name;
            }
        }

        EXPECT_EQ(run.Install(), Installer::Complete) << Narrow(installer.GetStatusText());
        for (const TocFile& file : files) {
            EXPECT_TRUE(HoldsItsTruth(folder, file.name)) << file.name;
        }
    }
}

// A folder that takes no file, as a read-only one would: a file stands in the install folder's
// place. The install ends at once with the record it could not write; once the file is gone, the
// next start completes.
TEST(InstallDurability, AFolderThatTakesNoFileNamesTheRecordAndTheNextStartCompletes)
{
    const ManualTime time(1000.0);
    const CapturedLog log;
    ScriptedDownloads downloads;
    const InstallFolder parent;
    parent.Put("Install", "a file where the folder should be");
    const std::vector<TocFile> files = {
        {"Game", RandomBytes(300, 95), true, true, false},
        {"Data\\Other.dat", RandomBytes(500, 96), false, false, false},
    };
    ServePacks(downloads, PackSet());
    ServeToc(downloads, files);
    InstallerRun run(parent.Text() + String(u"Install\\"), &downloads);
    run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));

    EXPECT_EQ(run.Install(), Installer::Stopped);
    EXPECT_EQ(Narrow(run.Installer().GetStatusText()),
              "Install failed: could not write INSTALLEDVERV2: Not a directory");
    EXPECT_TRUE(downloads.Requests().empty());

    fs::remove(parent.Real("Install"));
    EXPECT_EQ(run.Install(), Installer::Complete) << Narrow(run.Installer().GetStatusText());
    for (const TocFile& file : files) {
        EXPECT_TRUE(HoldsItsTruth(parent, "Install\\" + file.name)) << file.name;
    }
    EXPECT_EQ(parent.ReadText("Install\\INSTALLEDVERV2"), "1.0|guid-1");
}

} // namespace
