#include "installer/RemoteFileSystemInstaller.h"

#include "base/Clock.h"
#include "files/LocalFileManager.h"
#include "installer/DownloadFileListThread.h"
#include "installer/RemoteFileDownloadManager.h"
#include "installer/VersionsBlob.h"
#include "support/OddFile.h"
#include "support/Printers.h"
#include "tests/installer/FileReads.h"
#include "tests/installer/HeldFileSystem.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PatchBuilder.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/installer/ScriptedVersion.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

using Installer = RemoteFileSystemInstaller;

// The bytes that the process's reads have taken so far, as the system counts them.
uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

class InstallerTest : public testing::Test {
protected:
    void ServeToc(const std::vector<TocFile>& files, bool withContent = true)
    {
        ::ServeToc(downloads_, files, withContent);
    }
    void ServePacks(const PackSet& packs) { ::ServePacks(downloads_, packs); }
    void Allow(const std::string& guid = "guid-1") { run_.Allow(AllowedVersion(1, 0, String(installerStorage), String(guid.c_str()))); }
    Installer& Subject() { return run_.Installer(); }
    int32_t State() { return run_.Installer().GetState(); }
    std::string Status() { return Narrow(run_.Installer().GetStatusText()); }
    // The name, relative to the folder, under which the ".INFO" record of the file is written
    // before it takes its place.
    std::string RecordStagingName(const std::string& name) const
    {
        const String record = folder_.Text() + String((name + ".INFO").c_str());
        const std::filesystem::path staging = ToSystemPath(ReplacementPathOf(record));
        return name.substr(0, name.rfind('\\') + 1) + staging.filename().string();
    }
    bool TicksUntilState(int32_t state)
    {
        return run_.TickUntil([&] { return State() == state || InstallerRun::IsEnd(State()); }) && State() == state;
    }
    bool TicksUntilStatus(const std::string& status)
    {
        return run_.TickUntil([&] { return Status() == status; });
    }
    // An install on a clock that time passes on; the state it ended in.
    int32_t InstallWhileTimePasses()
    {
        Subject().DownloadLastestRevision();
        run_.TickUntilWhileTimePasses(time_, [&] { return InstallerRun::IsEnd(State()); });
        return State();
    }
    bool HoldsItsTruth(const std::string& name) const { return Testing::HoldsItsTruth(folder_, name); }
    // The requests for the names, in the order they were made.
    std::vector<std::string> RequestedAmong(const std::set<std::string>& names) const
    {
        std::vector<std::string> order;
        for (const ScriptedDownloads::Request& request : downloads_.Requests()) {
            const std::string name = request.url.substr(std::string(installerStorage).size());
            if (names.contains(name)) {
                order.push_back(name);
            }
        }
        return order;
    }

    ManualTime time_{1000.0};
    CapturedLog log_;
    ScriptedDownloads downloads_;
    InstallFolder folder_;
    InstallerRun run_{folder_.Text(), &downloads_};
};

TEST_F(InstallerTest, StartsFromTheInstalledRecord)
{
    run_.Allow(Array<GameVersionData>());
    Subject().DownloadLastestRevision();
    EXPECT_EQ(State(), Installer::Stopped) << "no version allowed";
    EXPECT_TRUE(Subject().GetVersionText().IsEmpty());

    Allow("guid-1");
    folder_.Put("INSTALLEDVERV2", "1.0|GUID-1");
    Subject().DownloadLastestRevision();
    EXPECT_EQ(State(), Installer::Complete) << "letter case aside, the version is installed";
    EXPECT_EQ(Narrow(Subject().GetVersionText()), "1.0");
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "1.0|GUID-1");
    EXPECT_TRUE(downloads_.Requests().empty());

    const struct Case {
        const char* installed;
        bool packsDone;
        int32_t state;
        const char* fetched;
    } cases[] = {
        {"1.0|guid-1\n", true, Installer::DownloadingToc, "FILETOC.COM"},
        {"0.9|guid-0", false, Installer::DownloadingPackList, "INITIALPACKS.XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        ScriptedDownloads downloads;
        const InstallFolder folder;
        InstallerRun run(folder.Text(), &downloads);
        run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
        folder.Put("INSTALLEDVERV2", c.installed);
        folder.Put(c.fetched, "from an earlier version");
        if (c.packsDone) {
            folder.Put("PACKS.DONE", "");
        }
        downloads.Stall(Url(c.fetched));
        run.Installer().DownloadLastestRevision();
        EXPECT_EQ(run.Installer().GetState(), c.state);
        ASSERT_TRUE(run.TickUntil([&] { return downloads.RequestsOf(Url(c.fetched)) == 1; }));
        EXPECT_TRUE(folder.Has("INSTALLEDVERV2"));
        EXPECT_EQ(folder.ReadText("INSTALLEDVERV2"), "") << "emptied before anything is fetched";
        EXPECT_FALSE(folder.Has(c.fetched)) << "no earlier copy stands in";
        run.Installer().CancelDownload();
    }
}

// From the table of contents to the remaining files, with what each step records: the files and
// their ".INFO"s, an empty file created, Versions.blob and PRIMARYBINARY once the initial files are
// there, INSTALLEDVERV2 at the end, the executable runnable and the slots' files gone.
TEST_F(InstallerTest, InstallsTheTableAndRecordsEachStep)
{
    const std::vector<TocFile> files = {
        {"Zero.ini", {}, true, false, false},
        {"Game", RandomBytes(3000, 1), true, true, false},
        {"sub\\Data.SKM", AsBytes(std::string(5000, 'x')), false, false, true},
        {"other.TFC", RandomBytes(700, 2), false, false, false},
        {"c.INI", AsBytes("[c]"), false, false, true},
        {"d.SKM", RandomBytes(800, 3), false, false, false},
    };
    folder_.Put("PACKS.DONE", "");
    folder_.Put("TEMPFILE2", "a slot's file of an earlier run");
    ServeToc(files);
    downloads_.Hold(Url("Game"), files[1].content);
    Allow();
    Subject().DownloadLastestRevision();
    ASSERT_TRUE(TicksUntilState(Installer::DownloadingInitialFiles));
    EXPECT_TRUE(TicksUntilStatus("Downloading: Game")) << Status();
    EXPECT_FALSE(folder_.Has("PRIMARYBINARY"));

    downloads_.Release(Url("Game"));
    ASSERT_TRUE(TicksUntilState(Installer::InitialFilesDone));
    EXPECT_EQ(Status(), "Completed Initial Files");
    EXPECT_EQ(folder_.ReadText("PRIMARYBINARY"), "Game");
    EXPECT_EQ(Narrow(Subject().ReadPrimaryBinaryPath()), Narrow(folder_.Text()) + "Game");
    struct stat status {};
    ASSERT_EQ(::stat(folder_.Real("Game").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IXUSR, 0u);
    EXPECT_EQ(folder_.Read("Versions.blob").size(), VersionsBlob::HeaderBytes + 7 * VersionsBlob::FileRecordBytes)
        << "FILETOC.COM and the six files";
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "");

    ASSERT_TRUE(TicksUntilState(Installer::Complete)) << Status();
    EXPECT_EQ(Status(), "Complete");
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "1.0|guid-1");
    for (const TocFile& file : files) {
        EXPECT_EQ(folder_.Read(file.name), file.content) << file.name;
        EXPECT_TRUE(HoldsItsTruth(file.name)) << file.name;
    }
    EXPECT_TRUE(folder_.Has("Zero.ini"));
    EXPECT_FALSE(folder_.Has("TEMPFILE2"));
    // The "SKM" files first, then the "TFC" ones, then the rest, each from the end of the table.
    EXPECT_EQ(RequestedAmong({"sub\\Data.SKM", "other.TFC", "c.INI", "d.SKM"}),
              (std::vector<std::string>{"d.SKM", "sub\\Data.SKM", "other.TFC", "c.INI"}));
}

// A table that names one file twice, in spellings that differ only in letter case (of a-z, or of
// the Latin-1 letters), names one file, as on the game's platform: the install completes with it
// under the later spelling, which the file index keeps, fetched once and recorded; the earlier
// spelling is not made a file of its own. So among the initial files and among the others.
TEST_F(InstallerTest, SpellingsOfOneNameInAnotherLetterCaseAreOneFile)
{
    const struct Spelling {
        const char* what;
        const char* earlier;
        const char* later;
    } spellings[] = {
        {"a-z", "Data\\A.dat", "Data\\a.dat"},
        {"Latin-1 letters", "Data\\\xc3\xa9t\xc3\xa9.dat", "DATA\\\xc3\x89T\xc3\x89.dat"},
    };
    folder_.Put("PACKS.DONE", "");
    std::vector<TocFile> files = {{"Game", RandomBytes(300, 80), true, true, false}};
    for (bool initial : {true, false}) {
        for (const Spelling& spelling : spellings) {
            const std::string prefix = initial ? "Start\\" : "Rest\\";
            files.push_back({prefix + spelling.earlier, RandomBytes(200, 81), initial, false, false});
            files.push_back({prefix + spelling.later, RandomBytes(200, 82), initial, false, !initial});
        }
    }
    ServeToc(files);
    Allow();
    ASSERT_EQ(InstallWhileTimePasses(), Installer::Complete) << Status();
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "1.0|guid-1");
    for (std::size_t later = 2; later < files.size(); later += 2) {
        const TocFile& earlier = files[later - 1];
        SCOPED_TRACE(files[later].name);
        EXPECT_EQ(folder_.Read(files[later].name), files[later].content);
        EXPECT_TRUE(HoldsItsTruth(files[later].name));
        EXPECT_EQ(downloads_.RequestsOf(Url(files[later].name)), 1);
        EXPECT_EQ(downloads_.RequestsOf(Url(earlier.name)), 0);
        EXPECT_FALSE(folder_.Has(earlier.name)) << "one file, not two";
    }
}

// A file whose name part has 246 bytes installs, whether it comes whole or compressed: its
// ".INFO" record (251 bytes), the record's staging file and the file's own (the longest,
// "….DOWNLOAD", 255 bytes) all fit a name part's 255 bytes.
TEST_F(InstallerTest, AFileWhoseNamePartIs246BytesInstalls)
{
    const std::vector<TocFile> files = {
        {"Game", RandomBytes(300, 90), true, true, false},
        {"Data\\" + std::string(246, 'p'), RandomBytes(2000, 91), true, false, false},
        {"Data\\" + std::string(246, 'c'), AsBytes(std::string(3000, 'c')), false, false, true},
    };
    folder_.Put("PACKS.DONE", "");
    ServeToc(files);
    Allow();
    ASSERT_EQ(InstallWhileTimePasses(), Installer::Complete) << Status();
    for (const TocFile& file : files) {
        EXPECT_EQ(folder_.Read(file.name), file.content) << file.name.size();
        EXPECT_TRUE(HoldsItsTruth(file.name)) << file.name.size();
        EXPECT_EQ(downloads_.RequestsOf(Url(file.name)), 1) << file.name.size();
    }
    EXPECT_EQ(folder_.StagingFiles(), std::vector<std::string>());
}

// The percent runs through bands (packs 0-15, cutting 15-20, initial files 20-25, the rest 25-100);
// in states without figures of their own the caller's last values come back.
TEST_F(InstallerTest, ProgressAndByteCountsFollowTheSteps)
{
    PackSet packs;
    const Bytes packed = RandomBytes(2000, 4);
    packs.Piece("Packed.dat", 1, Deflated(packed), 0);
    const std::vector<TocFile> files = {
        {"Packed.dat", packed, false, false, false},
        {"First.dat", RandomBytes(400, 5), true, false, false},
        {"Rest.dat", RandomBytes(1000, 6), false, false, false},
    };
    ServePacks(packs);
    const Bytes pack = packs.Packs().at(1);
    downloads_.Hold(Url("PACK1.FILE"), pack, static_cast<int32_t>(pack.size() / 2));
    ServeToc(files);
    downloads_.Hold(Url("FILETOC.COM"), Deflated(AsBytes(TocXml(files))));
    downloads_.Hold(Url("First.dat"), files[1].content, 100);
    downloads_.Hold(Url("Rest.dat"), files[2].content, 250);
    Allow();
    Subject().DownloadLastestRevision();
    EXPECT_EQ(Subject().GetProgressFraction(33.0f), 0.0f);
    EXPECT_EQ(Subject().GetBytesTotal(7), 0);

    ASSERT_TRUE(TicksUntilState(Installer::DownloadingPacks));
    ASSERT_TRUE(run_.TickUntil([&] { return Subject().GetBytesDone(0) == static_cast<int64_t>(pack.size() / 2); }));
    EXPECT_EQ(Subject().GetBytesTotal(0), static_cast<int64_t>(pack.size()));
    EXPECT_NEAR(Subject().GetProgressFraction(0.0f), 7.5f, 0.1f);
    EXPECT_TRUE(TicksUntilStatus(" Downloading: PACK1.FILE")) << Status();

    downloads_.Release(Url("PACK1.FILE"));
    ASSERT_TRUE(TicksUntilState(Installer::DownloadingToc));
    EXPECT_TRUE(folder_.Has("PACKS.DONE"));
    EXPECT_EQ(Status(), "Downloading File TOC...");
    EXPECT_EQ(Subject().GetProgressFraction(19.0f), 19.0f);
    EXPECT_EQ(Subject().GetBytesTotal(12), 12);
    EXPECT_EQ(Subject().GetBytesDone(-1), -1);

    downloads_.Release(Url("FILETOC.COM"));
    ASSERT_TRUE(TicksUntilState(Installer::DownloadingInitialFiles));
    ASSERT_TRUE(run_.TickUntil([&] { return Subject().GetBytesDone(0) == 100; }));
    EXPECT_EQ(Subject().GetBytesTotal(0), 400);
    EXPECT_NEAR(Subject().GetProgressFraction(0.0f), 20.0f + 100.0f / 400.0f * 5.0f, 0.01f) << "after packs";

    downloads_.Release(Url("First.dat"));
    ASSERT_TRUE(TicksUntilState(Installer::DownloadingRemainingFiles));
    // The remaining list names the pack list, the pack and the table again; all but Rest.dat are
    // current or have no size.
    const auto done = static_cast<int64_t>(pack.size() + 2000 + 250);
    ASSERT_TRUE(run_.TickUntil([&] { return Subject().GetBytesDone(0) == done; })) << Subject().GetBytesDone(0);
    const int64_t total = Subject().GetBytesTotal(0);
    EXPECT_EQ(total, static_cast<int64_t>(pack.size() + 2000 + 1000));
    EXPECT_NEAR(Subject().GetProgressFraction(0.0f),
                25.0f + static_cast<float>(done) / static_cast<float>(total) * 75.0f, 0.01f);
    EXPECT_TRUE(TicksUntilStatus("Downloading: Rest.dat")) << Status();

    downloads_.Release(Url("Rest.dat"));
    ASSERT_TRUE(TicksUntilState(Installer::Complete));
    EXPECT_EQ(Subject().GetProgressFraction(50.0f), 100.0f);
    EXPECT_EQ(Subject().GetBytesDone(77), 77);
    EXPECT_EQ(downloads_.RequestsOf(Url("Packed.dat")), 0) << "cut out of its pack";
}

// A table the install is given, and how the install ends with it.
struct TableCase {
    const char* what;
    const char* table;
    Bytes served;
    const char* status;
};

// The install of a version whose table is served as the case says, into a "game" folder below a
// folder of its own; the pack list's one piece lies outside the game folder.
void ExpectTableStopsTheInstall(const TableCase& c)
{
    SCOPED_TRACE(c.what);
    PackSet escaping;
    escaping.Piece("..\\escaped.dat", 1, Deflated(AsBytes("x")), 0);
    ScriptedDownloads downloads;
    const InstallFolder folder;
    InstallerRun run(String((Narrow(folder.Text()) + "game\\").c_str()), &downloads);
    run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
    if (std::string(c.table) == "FILETOC.COM") {
        folder.Put("game\\PACKS.DONE", "");
    }
    downloads.Serve(Url(c.table), c.served);
    downloads.Serve(Url("PACK1.FILE"), escaping.Packs().at(1));
    EXPECT_EQ(run.Install(), Installer::Stopped);
    EXPECT_EQ(Narrow(run.Installer().GetStatusText()), c.status);
    EXPECT_EQ(folder.ReadText("game\\INSTALLEDVERV2"), "");
    EXPECT_FALSE(folder.Has("escaped.dat"));
    EXPECT_FALSE(folder.Has("game\\escaped.dat"));
}

// A table that cannot be read, or that names a file outside the folder, a folder or one of the
// installer's records, stops the install with a status that says why; nothing is written outside
// the folder and INSTALLEDVERV2 stays empty.
TEST_F(InstallerTest, TablesThatCannotBeUsedStopTheInstall)
{
    PackSet escaping;
    escaping.Piece("..\\escaped.dat", 1, Deflated(AsBytes("x")), 0);
    PackSet overInfo;
    overInfo.Piece("Data\\game.dat.info", 1, Deflated(AsBytes("0123")), 0);
    PackSet folderPiece;
    folderPiece.Piece("Data/", 1, Deflated(AsBytes("x")), 0);
    const TableCase cases[] = {
        {"an empty pack list", "INITIALPACKS.XML", Bytes(), "Install failed: INITIALPACKS.XML could not be read"},
        {"a pack list cut short", "INITIALPACKS.XML", AsBytes("<FileList><Packs>"),
         "Install failed: INITIALPACKS.XML is not usable: unexpected end of data"},
        {"a piece outside the folder", "INITIALPACKS.XML", AsBytes(escaping.ListXml()),
         "Install failed: INITIALPACKS.XML is not usable: refused file name \"..\\escaped.dat\""},
        {"a table that is no zlib stream", "FILETOC.COM", AsBytes("<FileList/>"),
         "Install failed: FILETOC.COM could not be inflated into a table of at most 64 MiB"},
        {"a table entry outside the folder", "FILETOC.COM",
         Deflated(AsBytes(TocXml({{"sub/../../escaped.dat", AsBytes("x"), true, false, false}}))),
         "Install failed: FILETOC.XML is not usable: refused file name \"sub/../../escaped.dat\""},
        {"a table entry over the primary binary's marker", "FILETOC.COM",
         Deflated(AsBytes(TocXml({{"Game", AsBytes("x"), true, true, false},
                                  {"PRIMARYBINARY", AsBytes("..\\..\\..\\usr\\bin\\id"), true, false, false}}))),
         "Install failed: FILETOC.XML is not usable: reserved file name \"PRIMARYBINARY\""},
        {"a piece over a file's checksum", "INITIALPACKS.XML", AsBytes(overInfo.ListXml()),
         "Install failed: INITIALPACKS.XML is not usable: reserved file name \"Data\\game.dat.info\""},
        {"a table entry with a control character", "FILETOC.COM",
         Deflated(AsBytes(TocXml({{"bad&#10;name", AsBytes("x"), true, false, false}}))),
         "Install failed: FILETOC.XML is not usable: refused file name \"bad?name\""},
        {"a table entry that names a folder", "FILETOC.COM",
         Deflated(AsBytes(TocXml({{"Game", AsBytes("x"), true, true, false}, {"Data\\.", AsBytes("x")}}))),
         "Install failed: FILETOC.XML is not usable: refused file name \"Data\\.\""},
        {"a piece that names a folder", "INITIALPACKS.XML", AsBytes(folderPiece.ListXml()),
         "Install failed: INITIALPACKS.XML is not usable: refused file name \"Data/\""},
    };
    for (const TableCase& c : cases) {
        ExpectTableStopsTheInstall(c);
    }
}

// A stop while the list thread reads a large table (a new install, a cancel or the launcher's end)
// waits only for the read's next look at the stop, never for the rest of the table: the install
// is Cancelled as after any other stop, and nothing of the table is in the file table.
TEST_F(InstallerTest, AStopDuringTheReadOfALargeTableEndsTheReadSoon)
{
    // Of tiny entries: a table that the list thread would read for many seconds.
    std::string entries;
    for (int i = 0; entries.size() < 16 * 1024 * 1024; ++i) {
        entries += "<E><FileName>f" + std::to_string(i) + "</FileName></E>";
    }
    const std::string table =
        "<FileList><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion><Files>" + entries + "</Files></FileList>";
    downloads_.Serve(Url("FILETOC.COM"), Deflated(AsBytes(table)));
    folder_.Put("PACKS.DONE", "");
    Allow();
    const uint64_t readBefore = BytesReadSoFar();
    Subject().DownloadLastestRevision();
    // Once the list thread has read the inflated table (what it read before, its compressed form
    // and the records, is far less), what the stop waits for is the parse, which looks at it.
    ASSERT_TRUE(run_.TickUntil([&] { return BytesReadSoFar() - readBefore >= table.size(); }));

    // Counted in CPU time, which the rest of the machine's work does not stretch: the read of the
    // whole table costs seconds of it.
    const double stopped = ProcessCpuSeconds();
    Subject().CancelDownload();
    EXPECT_LT(ProcessCpuSeconds() - stopped, 2.0) << "CPU seconds the stop waited for the read";
    EXPECT_EQ(State(), Installer::Cancelled);
    const Array<DownloadItem>& files = run_.FileSystem().GetInfo()->GetFileTable();
    ASSERT_EQ(files.Count(), 1u);
    EXPECT_EQ(files[0].FileName, String(u"FILETOC.COM"));
}

// An entry below a folder of a record's name would put that folder in the record's place, so that
// the record could be neither written nor read: the install stops and names the entry.
TEST_F(InstallerTest, AnEntryBelowAFolderOfARecordsNameStopsTheInstall)
{
    for (const char* entry : {"PRIMARYBINARY/Game", "LoginInfo.txt/x", "INSTALLEDVERV2\\x", "versions.blob/x",
                              "TEMPFILE2\\x", "Game.exe.DOWNLOAD/x", "Data\\Game.exeTEMPFILE/x", "Game.exe.INFO/x"}) {
        const std::string status =
            std::string("Install failed: FILETOC.XML is not usable: reserved file name \"") + entry + "\"";
        const Bytes table = Deflated(AsBytes(TocXml({{entry, AsBytes("x"), true, false, false}})));
        ExpectTableStopsTheInstall({entry, "FILETOC.COM", table, status.c_str()});
    }
    PackSet overDownload;
    overDownload.Piece("Data\\town.dat.download\\x", 1, Deflated(AsBytes("x")), 0);
    ExpectTableStopsTheInstall(
        {"a piece below a download's staging name", "INITIALPACKS.XML", AsBytes(overDownload.ListXml()),
         "Install failed: INITIALPACKS.XML is not usable: reserved file name \"Data\\town.dat.download\\x\""});
}

// Something other than a regular file at a name that the install reads, writes or replaces, and
// the step that meets it.
struct OddFileCase {
    const char* what;
    const char* name;
    OddFile::Kind kind;
    // Met when the table has been read, before any file of the table is asked for; else when the
    // remaining files are.
    bool beforeAnyFile;
};

// The install of a version of three files, one of them initial, into a folder that holds the odd
// file: it stops, naming it, without waiting on it, without removing it, and without writing or
// making anything where a link leads.
void ExpectOddFileStopsTheInstall(const OddFileCase& c)
{
    SCOPED_TRACE(c.what);
    const CapturedLog log;
    const std::vector<TocFile> files = {
        {"Game", RandomBytes(300, 60), true, true, false},
        {"Data\\Map.dat", AsBytes(std::string(3000, 'm')), false, false, true},
        {"Other.dat", RandomBytes(500, 61), false, false, false},
    };
    const InstallFolder folder;
    // Outlives the install, which may still wait on it as it ends.
    const OddFile odd(folder.Real(c.name), c.kind);
    folder.Put("PACKS.DONE", "");
    ScriptedDownloads downloads;
    ServeToc(downloads, files);
    InstallerRun run(folder.Text(), &downloads);
    run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
    EXPECT_EQ(run.Install(), Installer::Stopped);
    EXPECT_EQ(Narrow(run.Installer().GetStatusText()),
              std::string("Install failed: ") + c.name +
                  (c.kind == OddFile::Kind::LinkToFolder ? " is not a folder" : " is not a regular file"));
    EXPECT_TRUE(odd.IsThere());
    EXPECT_TRUE(odd.LeftOutsideAlone());
    EXPECT_FALSE(odd.HadToLetGo()) << "the install waited on the pipe";
    EXPECT_EQ(downloads.RequestsOf(Url("Game")), c.beforeAnyFile ? 0 : 1);
    EXPECT_EQ(downloads.RequestsOf(Url("Other.dat")), 0);
}

// A named pipe, a folder, a socket or a link (to a file outside the folder, or to nothing) where
// the install would read, verify or replace a file, at the file's own name, its checksum's, one of
// its staging names, a slot's file or a record of the folder, or a link at a folder of a file,
// stops the install with a status that names it, and stays as it was.
TEST(InstallerOddFiles, SomethingOtherThanAFileStopsTheInstallAndStays)
{
    using Kind = OddFile::Kind;
    const OddFileCase cases[] = {
        {"a pipe at an initial file's name", "Game", Kind::NamedPipe, true},
        {"a pipe at its download's staging name", "GameTEMPFILE", Kind::NamedPipe, true},
        {"a pipe at its patch's staging name", "Game.TEMP", Kind::NamedPipe, true},
        {"a pipe at its checksum's name", "Game.INFO", Kind::NamedPipe, true},
        {"a pipe at a slot's file", "TEMPFILE3", Kind::NamedPipe, true},
        {"a socket at an initial file's staging name", "GameTEMPFILE", Kind::Socket, true},
        {"a pipe at the table as fetched", "FILETOC.COM", Kind::NamedPipe, true},
        {"a pipe at the table as inflated", "FILETOC.XML", Kind::NamedPipe, true},
        {"a pipe at the installed version's record", "INSTALLEDVERV2", Kind::NamedPipe, true},
        {"a pipe at a remaining file's body", "Data\\Map.dat.DOWNLOAD", Kind::NamedPipe, false},
        {"a folder at a remaining file's name", "Other.dat", Kind::Folder, false},
        {"a link at an initial file's name", "Game", Kind::LinkToFile, true},
        {"a link at its checksum's name", "Game.INFO", Kind::LinkToFile, true},
        {"a link at its download's staging name", "GameTEMPFILE", Kind::LinkToFile, true},
        {"a link at its body's staging name", "Game.DOWNLOAD", Kind::LinkToFile, true},
        {"a link at a slot's file", "TEMPFILE0", Kind::LinkToFile, true},
        {"a link to nothing at its download's staging name", "GameTEMPFILE", Kind::LinkToNothing, true},
        {"a link at a remaining file's folder", "Data", Kind::LinkToFolder, false},
    };
    for (const OddFileCase& c : cases) {
        ExpectOddFileStopsTheInstall(c);
    }
}

// The tables are read into memory whole: one that is larger than 64 MiB as fetched, or once
// inflated, is refused before it is read, even when it would parse.
TEST(InstallerLimits, TablesBeyond64MiBStopTheInstall)
{
    const ManualTime time(1000.0);
    Bytes oversized = AsBytes("<FileList><Packs/><Files/><MajorVersion/><MinorVersion/><Files/></FileList>");
    oversized.resize(64 * 1024 * 1024 + 1, ' ');
    ExpectTableStopsTheInstall({"a pack list beyond 64 MiB", "INITIALPACKS.XML", oversized,
                                "Install failed: INITIALPACKS.XML is larger than 64 MiB"});
    ExpectTableStopsTheInstall({"a table that inflates beyond 64 MiB", "FILETOC.COM", Deflated(oversized),
                                "Install failed: FILETOC.COM could not be inflated into a table of at most 64 MiB"});
}

// When a file of a step is not in place with its listed content once the step's thread is done
// (here the platform record was asked for again, so the last files could not start), the install
// stops instead of going on as if it had them; a new start completes.
TEST_F(InstallerTest, AFileThatDidNotArriveStopsTheInstall)
{
    std::vector<TocFile> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back({"file" + std::to_string(i) + ".dat", RandomBytes(100, 10 + i), true, false, false});
    }
    folder_.Put("PACKS.DONE", "");
    ServeToc(files);
    for (const TocFile& file : files) {
        downloads_.Hold(Url(file.name), file.content);
    }
    Allow();
    Subject().DownloadLastestRevision();
    ASSERT_TRUE(run_.TickUntil([&] { return run_.FileSystem().GetDownloadManager()->GetActiveCount() == 6; }));
    run_.FileSystem().GetInfo()->Reset();
    for (const TocFile& file : files) {
        downloads_.Release(Url(file.name));
    }
    bool reachedInitialFilesDone = false;
    run_.TickUntil([&] {
        reachedInitialFilesDone = reachedInitialFilesDone || State() == Installer::InitialFilesDone;
        return InstallerRun::IsEnd(State());
    });
    EXPECT_EQ(State(), Installer::Stopped);
    EXPECT_FALSE(reachedInitialFilesDone);
    EXPECT_EQ(Status(), "Install failed: could not install file0.dat") << "the table's first missing";
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "");
    EXPECT_FALSE(folder_.Has("PRIMARYBINARY"));

    GamePlatform platform;
    run_.Host().SucceedPlatform(&platform);
    Allow();
    EXPECT_EQ(run_.Install(), Installer::Complete) << Status();
    for (const TocFile& file : files) {
        EXPECT_TRUE(HoldsItsTruth(file.name)) << file.name;
    }
}

// A file that keeps failing is given up after its eighth failure (1 s after the first, then 2, 4,
// 8, 16, 30 and 30 s of the clock), which ends the install in Stopped with the status the page
// shows and leaves INSTALLEDVERV2 empty; the next start begins again with every file's attempts
// in full, and completes.
TEST_F(InstallerTest, AFileGivenUpStopsTheInstallAndTheNextStartBeginsAgain)
{
    const std::vector<TocFile> files = {
        {"Game", RandomBytes(300, 20), true, true, false},
        {"Other.dat", RandomBytes(200, 21), true, false, false},
        {"Failing.dat", RandomBytes(100, 22), true, false, false},
    };
    folder_.Put("PACKS.DONE", "");
    ServeToc(files);
    downloads_.Serve(Url("Failing.dat"), {}, 1000);
    Allow();
    EXPECT_EQ(InstallWhileTimePasses(), Installer::Stopped);
    EXPECT_EQ(Status(), "Install failed: could not download Failing.dat");
    EXPECT_EQ(downloads_.RequestsOf(Url("Failing.dat")), 8);
    const std::vector<double> pauses = downloads_.PausesOf(Url("Failing.dat"));
    const std::vector<double> schedule = {1, 2, 4, 8, 16, 30, 30};
    ASSERT_EQ(pauses.size(), schedule.size());
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        EXPECT_GE(pauses[i], schedule[i]) << i;
        EXPECT_LT(pauses[i], schedule[i] + 0.5) << i;
    }
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "");
    EXPECT_FALSE(folder_.Has("PRIMARYBINARY"));

    downloads_.Serve(Url("Failing.dat"), files[2].content, 2);
    EXPECT_EQ(InstallWhileTimePasses(), Installer::Complete) << Status();
    EXPECT_EQ(downloads_.RequestsOf(Url("Failing.dat")), 8 + 3) << "two failures, then the file";
    for (const TocFile& file : files) {
        EXPECT_TRUE(HoldsItsTruth(file.name)) << file.name;
    }
}

// While a file waits for its next attempt the status says so, naming the file, the attempts made of
// the eight and the seconds to the next one, which only count down until that attempt; the percent
// shown never goes back meanwhile, and once the file is given up the install ends with the failure.
// So in the step that fetches the table of contents as in the one that fetches the remaining files.
TEST_F(InstallerTest, AFileWaitingForItsNextAttemptShowsInTheStatus)
{
    const std::vector<TocFile> files = {
        {"Game", RandomBytes(300, 40), true, true, false},
        {"Content\\Maps\\Hollowmere.map", RandomBytes(2000, 41), false, false, false},
        {"Other.dat", RandomBytes(500, 42), false, false, false},
    };
    folder_.Put("PACKS.DONE", "");
    const std::regex retrying(R"(Retrying (.+) in ([0-9]+) s \(attempt ([0-9]) of 8\))");
    const int schedule[] = {1, 2, 4, 8, 16, 30, 30};
    for (const std::string failing : {"FILETOC.COM", "Content\\Maps\\Hollowmere.map"}) {
        SCOPED_TRACE(failing);
        ServeToc(files);
        downloads_.Serve(Url(failing), {}, 1000, 300);
        Allow();
        Subject().DownloadLastestRevision();
        float shown = 0.0f;
        bool wentBack = false;
        int lastAttempt = 0;
        int lastSeconds = 0;
        int retriesSeen = 0;
        ASSERT_TRUE(run_.TickUntil([&] {
            time_.Advance(0.05);
            const float progress = Subject().GetProgressFraction(shown);
            wentBack = wentBack || (progress < shown && !InstallerRun::IsEnd(State()));
            shown = progress;
            const std::string status = Status();
            std::smatch match;
            if (std::regex_match(status, match, retrying)) {
                const int seconds = std::stoi(match[2]);
                const int attempt = std::stoi(match[3]);
                EXPECT_EQ(match[1], failing);
                EXPECT_GE(attempt, lastAttempt) << status;
                EXPECT_TRUE(attempt != lastAttempt || seconds <= lastSeconds) << status << " after " << lastSeconds;
                EXPECT_TRUE(attempt >= 1 && attempt <= 7 && seconds >= 1 && seconds <= schedule[attempt - 1])
                    << status;
                lastAttempt = attempt;
                lastSeconds = seconds;
                ++retriesSeen;
            }
            return InstallerRun::IsEnd(State());
        }));
        EXPECT_EQ(State(), Installer::Stopped);
        EXPECT_EQ(Status(), "Install failed: could not download " + failing);
        EXPECT_GT(retriesSeen, 0);
        EXPECT_FALSE(wentBack);
    }
}

// What an earlier run left beside the files of the table (a download cut short, a body that waited
// for its stage, an inflation or a patch that did not end, a slot's temporary file) is removed when
// the next install has read the table, also beside files that are current by then and so are not
// fetched again; a link there goes itself, and what it leads to stays. The installed files stay as
// they are, and what the folder holds beside files that the table does not name is left alone.
TEST_F(InstallerTest, TheNextInstallRemovesWhatAnEarlierRunLeftBesideTheTablesFiles)
{
    const std::vector<TocFile> files = {
        {"Game", RandomBytes(300, 50), true, true, false},
        {"Data\\Map.dat", AsBytes(std::string(3000, 'm')), false, false, true},
        {"Other.dat", RandomBytes(500, 51), false, false, false},
    };
    folder_.Put("PACKS.DONE", "");
    for (const TocFile& file : files) {
        folder_.Put(file.name, file.content);
        folder_.Put(file.name + ".INFO", Md5Of(file.content));
    }
    // The pack list is fetched again with the remaining files, though not on a start that finds
    // PACKS.DONE.
    const std::vector<std::string> leftovers = {
        "GameTEMPFILE",        "Game.TEMP",           "Data\\Map.dat.DOWNLOAD", "Data\\Map.datTEMPFILE",
        "Other.dat.TEMP",      "FILETOC.COMTEMPFILE", "INITIALPACKS.XMLTEMPFILE", "TEMPFILE0",
        "TEMPFILE5",           "Game.INFOTEMPFILE",   RecordStagingName("Data\\Map.dat")};
    const std::vector<std::string> unlisted = {"Saves\\Slot1.TEMP", "Readme.txtTEMPFILE", "Notes.DOWNLOAD.txt",
                                               "TEMPFILE6"};
    for (const std::string& name : leftovers) {
        folder_.Put(name, "left by an earlier run");
    }
    for (const std::string& name : unlisted) {
        folder_.Put(name, "not the installer's");
    }
    const OddFile linked(folder_.Real("Other.datTEMPFILE"), OddFile::Kind::LinkToFile);
    const OddFile dangling(folder_.Real("Data\\Map.dat.TEMP"), OddFile::Kind::LinkToNothing);
    ServeToc(files);
    Allow();
    EXPECT_EQ(run_.Install(), Installer::Complete) << Status();
    for (const std::string& name : leftovers) {
        EXPECT_FALSE(folder_.Has(name)) << name;
    }
    for (const OddFile* link : {&linked, &dangling}) {
        EXPECT_FALSE(link->IsThere());
        EXPECT_TRUE(link->LeftOutsideAlone());
    }
    for (const std::string& name : unlisted) {
        EXPECT_EQ(folder_.ReadText(name), "not the installer's") << name;
    }
    for (const TocFile& file : files) {
        EXPECT_EQ(folder_.Read(file.name), file.content) << file.name;
        EXPECT_TRUE(HoldsItsTruth(file.name)) << file.name;
        EXPECT_EQ(downloads_.RequestsOf(Url(file.name)), 0) << file.name;
    }
}

// The figures the page gets, frame by frame, of an update that patches files needed to start the
// game and others: the percent only grows within the install, whatever the figures of a step do (a
// download that fails after some bytes starts again from none), and the bytes done never pass the
// step's total, which counts a patched file at its patch's size, as its slot does.
TEST_F(InstallerTest, TheFiguresShownNeverGoBackNorPassTheTotal)
{
    const Bytes oldGame = RandomBytes(5000, 30);
    Bytes newGame = oldGame;
    newGame[100] ^= 0xFF;
    const Bytes oldData = RandomBytes(8000, 34);
    Bytes newData = oldData;
    newData[7000] ^= 0xFF;
    const std::vector<TocFile> files = {
        {"Game", newGame, true, true, false, oldGame},
        {"First.dat", RandomBytes(400, 31), true, false, false},
        {"Rest.dat", RandomBytes(2000, 32), false, false, false},
        {"Other.dat", RandomBytes(2000, 33), false, false, false},
        {"Data.pak", newData, false, false, false, oldData},
    };
    folder_.Put("PACKS.DONE", "");
    for (const TocFile& patched : {files[0], files[4]}) {
        folder_.Put(patched.name, patched.patchFrom);
        folder_.Put(patched.name + ".INFO", Md5Of(patched.patchFrom));
    }
    ServeToc(files);
    downloads_.Serve(Url("First.dat"), files[1].content, 2, 300);
    downloads_.Serve(Url("Rest.dat"), files[2].content, 3, 1500);
    Allow();
    Subject().DownloadLastestRevision();
    float shown = 0.0f;
    // As the launcher keeps them: the total asked for first, then what is done.
    int64_t shownTotal = 0;
    int64_t shownDone = 0;
    std::vector<std::pair<int32_t, float>> backwards;
    std::vector<std::string> past;
    ASSERT_TRUE(run_.TickUntil([&] {
        time_.Advance(0.05);
        shownTotal = Subject().GetBytesTotal(static_cast<int32_t>(shownTotal));
        shownDone = Subject().GetBytesDone(static_cast<int32_t>(shownDone));
        if (shownDone > shownTotal) {
            past.push_back("state " + std::to_string(State()) + ": " + std::to_string(shownDone) + " of " +
                           std::to_string(shownTotal));
        }
        const float progress = Subject().GetProgressFraction(shown);
        if (progress < shown) {
            backwards.emplace_back(State(), progress);
        }
        shown = progress;
        return InstallerRun::IsEnd(State());
    }));
    EXPECT_EQ(State(), Installer::Complete) << Status();
    EXPECT_TRUE(backwards.empty()) << "state " << backwards.front().first << ": " << backwards.front().second;
    EXPECT_EQ(past, std::vector<std::string>());
    EXPECT_EQ(shown, 100.0f);
    EXPECT_EQ(downloads_.RequestsOf(PatchUrl(files[0])), 1);
    EXPECT_EQ(downloads_.RequestsOf(PatchUrl(files[4])), 1);
    EXPECT_EQ(downloads_.RequestsOf(Url("Rest.dat")), 4);
    EXPECT_TRUE(HoldsItsTruth("Data.pak"));
}

// Pieces follow their file's first piece across packs; an empty piece is an empty file; a piece
// that lies outside its pack or pieces that do not inflate leave their file to the table of
// contents, which fetches it.
TEST_F(InstallerTest, PacksAreCutIntoTheirFiles)
{
    const Bytes split = RandomBytes(3000, 7);
    const Bytes splitStream = Deflated(split);
    const std::size_t third = splitStream.size() / 3;
    const Bytes whole = AsBytes("whole file");
    const Bytes tail = RandomBytes(500, 8);
    const Bytes tailStream = Deflated(tail);
    PackSet packs;
    packs.Piece("sub\\Split.dat", 1, Bytes(splitStream.begin(), splitStream.begin() + third), 0);
    packs.Piece("sub\\Split.dat", 1, Bytes(splitStream.begin() + third, splitStream.begin() + 2 * third), 1);
    packs.Piece("sub\\Split.dat", 2, Bytes(splitStream.begin() + 2 * third, splitStream.end()), 2);
    packs.Piece("Whole.dat", 2, Deflated(whole), 0);
    packs.Piece("Empty.dat", 2, {}, 0);
    packs.Piece("Outside.dat", 2, AsBytes("abc"), 0, 100000);
    packs.Piece("Broken.dat", 1, AsBytes("not a zlib stream"), 0);
    packs.Piece("Tail.dat", 1, Bytes(tailStream.begin(), tailStream.begin() + 10), 0);
    packs.Piece("Tail.dat", 2, Bytes(tailStream.begin() + 10, tailStream.end()), 1);
    const std::vector<TocFile> files = {
        {"sub\\Split.dat", split}, {"Whole.dat", whole}, {"Empty.dat", {}}, {"Outside.dat", AsBytes("fetched")},
        {"Broken.dat", AsBytes("fetched too")}, {"Tail.dat", tail},
    };
    folder_.Put("Whole.dat", "an older copy");
    folder_.Put("Broken.dat", "an older copy");
    ServePacks(packs);
    ServeToc(files);
    Allow();
    ASSERT_EQ(run_.Install(), Installer::Complete) << Status();
    for (const TocFile& file : files) {
        EXPECT_EQ(folder_.Read(file.name), file.content) << file.name;
        EXPECT_TRUE(HoldsItsTruth(file.name)) << file.name;
    }
    EXPECT_EQ(RequestedAmong({"sub\\Split.dat", "Whole.dat", "Empty.dat", "Outside.dat", "Broken.dat", "Tail.dat"}),
              (std::vector<std::string>{"Broken.dat", "Outside.dat"}));
    EXPECT_TRUE(log_.Has("RemoteFileSystemInstaller::ExpandPackFiles: Outside.dat lies outside its pack"));
    EXPECT_TRUE(log_.Has("RemoteFileSystemInstaller::ExpandPackFiles: Broken.dat does not inflate"));
}

// The expansion writes below a piece's folder: a link there stops the install before any piece is
// cut out, and nothing appears where it leads.
TEST_F(InstallerTest, ALinkAtAPiecesFolderStopsTheInstallBeforeTheExpansion)
{
    const Bytes content = AsBytes("a piece");
    PackSet packs;
    packs.Piece("Data\\Map.dat", 1, Deflated(content), 0);
    const OddFile linked(folder_.Real("Data"), OddFile::Kind::LinkToFolder);
    ServePacks(packs);
    ServeToc({{"Data\\Map.dat", content}});
    Allow();
    EXPECT_EQ(run_.Install(), Installer::Stopped);
    EXPECT_EQ(Status(), "Install failed: Data is not a folder");
    EXPECT_TRUE(linked.IsThere());
    EXPECT_TRUE(linked.LeftOutsideAlone());
    EXPECT_EQ(downloads_.RequestsOf(Url("FILETOC.COM")), 0);
}

// A frame of the launcher: what its page shows of the install.
struct ShownFrame {
    int32_t state;
    std::string status;
    int64_t total;
    int64_t done;
    float progress;
};

// The packs are cut on a thread of their own: the frames that follow the step reach the file system
// in none of their calls, and show what the step showed on the main thread (the file being cut, the
// entries done of their count, a percent from 15 to 20, then the table's fetch); the files are cut
// out as they were.
TEST(PackExpansion, TheFramesGoOnWhileThePacksAreCut)
{
    // Before what the frames start: the expansion's thread shares the frames' filter.
    SyscallLatch latch(fileSystemCalls);
    ScriptedDownloads downloads;
    const InstallFolder folder;
    const CapturedLog log;
    InstallerRun run(folder.Text(), &downloads);
    // Pieces of several slices each.
    const Bytes split = RandomBytes(3 * Installer::ExpandSliceBytes, 20);
    const Bytes splitStream = Deflated(split);
    const auto half = static_cast<std::ptrdiff_t>(splitStream.size() / 2);
    const Bytes whole = AsBytes("whole file");
    PackSet packs;
    packs.Piece("sub\\Split.dat", 1, Bytes(splitStream.begin(), splitStream.begin() + half), 0);
    packs.Piece("sub\\Split.dat", 2, Bytes(splitStream.begin() + half, splitStream.end()), 1);
    packs.Piece("Whole.dat", 1, Deflated(whole), 0);
    packs.Piece("Empty.dat", 2, {}, 0);
    const std::vector<TocFile> files = {{"sub\\Split.dat", split}, {"Whole.dat", whole}, {"Empty.dat", {}}};
    ServePacks(downloads, packs);
    ServeToc(downloads, files);
    run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
    Installer& installer = run.Installer();
    installer.DownloadLastestRevision();
    ASSERT_TRUE(run.TickUntil([&] { return installer.GetState() == Installer::DownloadingPacks; }));

    std::vector<ShownFrame> shown;
    const FramesSeen frames = FramesOffTheFileSystem(
        latch,
        [&] {
            run.Tick();
            shown.push_back({installer.GetState(), Narrow(installer.GetStatusText()), installer.GetBytesTotal(0),
                             installer.GetBytesDone(0), installer.GetProgressFraction(0.0f)});
        },
        [&] {
            const int32_t state = installer.GetState();
            return state != Installer::DownloadingPacks && state != Installer::ExpandingPacks;
        });
    if (!frames.armed) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    EXPECT_TRUE(frames.wentOn);
    EXPECT_EQ(frames.call, std::nullopt) << "a frame reached the file system";
    ASSERT_EQ(installer.GetState(), Installer::DownloadingToc) << Narrow(installer.GetStatusText());
    EXPECT_EQ(shown.back().status, "Downloading File TOC...");
    EXPECT_TRUE(folder.Has("PACKS.DONE"));
    const std::set<std::string> cutting = {"Expanding Pack Files...", "Expanding: sub\\Split.dat",
                                           "Expanding: Whole.dat", "Expanding: Empty.dat"};
    constexpr int64_t entries = 4;
    int cuttingFrames = 0;
    for (const ShownFrame& frame : shown) {
        if (frame.state != Installer::ExpandingPacks) {
            continue;
        }
        ++cuttingFrames;
        EXPECT_TRUE(cutting.contains(frame.status)) << frame.status;
        EXPECT_EQ(frame.total, entries);
        EXPECT_LT(frame.done, entries);
        EXPECT_GE(frame.progress, 15.0f);
        EXPECT_LT(frame.progress, 20.0f);
    }
    EXPECT_GT(cuttingFrames, 0);

    ASSERT_TRUE(run.TickUntil([&] { return InstallerRun::IsEnd(installer.GetState()); }));
    ASSERT_EQ(installer.GetState(), Installer::Complete) << Narrow(installer.GetStatusText());
    for (const TocFile& file : files) {
        EXPECT_EQ(folder.Read(file.name), file.content) << file.name;
        EXPECT_TRUE(HoldsItsTruth(folder, file.name)) << file.name;
        EXPECT_EQ(downloads.RequestsOf(Url(file.name)), 0) << file.name << " was cut out of its packs";
    }
}

// A stop while a large file is cut ends the expansion within a slice of that file: held at its
// first write when it is asked to stop, the expansion writes no more than a slice gives and ends;
// the file stays out, with no staging file, nothing cut after it and no PACKS.DONE. The next
// install cuts every file afresh.
TEST(PackExpansion, AStopEndsTheExpansionWithinALargeFile)
{
    SyscallLatch latch({__NR_write, __NR_writev, __NR_pwrite64}, SyscallLatch::Holds::ThreadsItStarts);
    ScriptedDownloads downloads;
    const InstallFolder folder;
    const CapturedLog log;
    InstallerRun run(folder.Text(), &downloads);
    const Bytes big = RandomBytes(2 << 20, 21);
    const Bytes after = AsBytes("cut after the large file");
    PackSet packs;
    packs.Piece("Big.dat", 1, Deflated(big), 0);
    packs.Piece("After.dat", 1, Deflated(after), 0);
    ServePacks(downloads, packs);
    ServeToc(downloads, {{"Big.dat", big}, {"After.dat", after}});
    run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
    Installer& installer = run.Installer();
    installer.DownloadLastestRevision();
    ASSERT_TRUE(run.TickUntil([&] {
        return installer.GetState() == Installer::ExpandingPacks || InstallerRun::IsEnd(installer.GetState());
    }));
    ASSERT_EQ(installer.GetState(), Installer::ExpandingPacks) << Narrow(installer.GetStatusText());
    // The tick that starts the expansion.
    if (!StartHeld(latch, [&] { run.Tick(); })) {
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    ASSERT_TRUE(latch.WaitUntilHeld()) << "the expansion wrote nothing";
    const std::optional<int> writes = CallsAfterAStop(latch, [&] { installer.CancelDownload(); });
    ASSERT_TRUE(writes) << "the cancel waited";
    // A slice's output in writes of at least 4 KiB, with the write that was held and the last
    // flush; the whole file takes at least 128.
    EXPECT_LE(*writes, Installer::ExpandSliceBytes / 4096 + 2);
    EXPECT_EQ(installer.GetState(), Installer::Cancelled);
    for (const char* name : {"Big.dat", "Big.dat.INFO", "After.dat", "PACKS.DONE"}) {
        EXPECT_FALSE(folder.Has(name)) << name;
    }
    EXPECT_EQ(folder.StagingFiles(), std::vector<std::string>());

    ASSERT_EQ(run.Install(), Installer::Complete) << Narrow(installer.GetStatusText());
    EXPECT_EQ(folder.Read("Big.dat"), big);
    EXPECT_EQ(folder.Read("After.dat"), after);
    EXPECT_TRUE(HoldsItsTruth(folder, "Big.dat"));
    EXPECT_EQ(downloads.RequestsOf(Url("Big.dat")), 0) << "cut out of its pack";
}

// A new install forgets the file table of the one before, and waits for a file that the cancelled
// one still fetches instead of counting it as done.
TEST_F(InstallerTest, ANewInstallStartsFromAFreshTable)
{
    const Bytes shared = RandomBytes(600, 9);
    const std::vector<TocFile> first = {{"Shared.dat", shared, true}, {"OnlyFirst.dat", AsBytes("1"), true}};
    folder_.Put("PACKS.DONE", "");
    ServeToc(first);
    downloads_.Hold(Url("Shared.dat"), shared);
    downloads_.Hold(Url("OnlyFirst.dat"), AsBytes("1"));
    Allow("guid-1");
    Subject().DownloadLastestRevision();
    ASSERT_TRUE(run_.TickUntil([&] { return downloads_.Requests().size() == 3; }));
    Subject().CancelDownload();

    // The cancelled run's downloads go on with the manager; one of them ends.
    downloads_.Release(Url("OnlyFirst.dat"));
    const std::vector<TocFile> second = {{"Shared.dat", shared, true}, {"OnlySecond.dat", AsBytes("2"), false}};
    ServeToc(second, false);
    downloads_.Serve(Url("OnlySecond.dat"), AsBytes("2"));
    Allow("guid-2");
    Subject().DownloadLastestRevision();
    ASSERT_TRUE(run_.TickUntil([&] { return downloads_.RequestsOf(Url("FILETOC.COM")) == 2; }));
    ASSERT_TRUE(run_.TickUntil([&] { return State() == Installer::DownloadingInitialFiles; })) << Status();
    // Only the list thread's pauses move the clock: frames go on while it goes through many passes.
    const double waiting = GetTimeSeconds();
    ASSERT_TRUE(
        run_.TickUntil([&] { return GetTimeSeconds() - waiting >= 100 * DownloadFileListThread::PassSeconds; }));
    EXPECT_EQ(State(), Installer::DownloadingInitialFiles) << "Shared.dat is still on its way";
    downloads_.Release(Url("Shared.dat"));
    ASSERT_TRUE(TicksUntilState(Installer::Complete)) << Status();

    EXPECT_EQ(downloads_.RequestsOf(Url("Shared.dat")), 1);
    EXPECT_EQ(downloads_.RequestsOf(Url("OnlyFirst.dat")), 1);
    EXPECT_EQ(folder_.Read("Versions.blob").size(), VersionsBlob::HeaderBytes + 3 * VersionsBlob::FileRecordBytes)
        << "FILETOC.COM and the second table's two files";
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "1.0|guid-2");
    EXPECT_TRUE(HoldsItsTruth("Shared.dat"));
    EXPECT_TRUE(HoldsItsTruth("OnlySecond.dat"));
}

// An update of two files needed to start the game, on the manual clock: Game, which the table
// lets be patched from base, and First.dat. Its list thread is held once it has begun Game's
// download, before that download checks the installed file, until Release.
class HeldCheckOfAPatchedFile {
public:
    HeldCheckOfAPatchedFile(const Bytes& installed, int patchFailures)
    {
        folder_.Put("PACKS.DONE", "");
        folder_.Put(game_.name, installed);
        folder_.Put(game_.name + ".INFO", Md5Of(base_));
        downloads_.Serve(Url("FILETOC.COM"), Deflated(AsBytes(TocXml({game_, first_}))));
        downloads_.Serve(Url(game_.name), content_);
        downloads_.Serve(PatchUrl(game_), Patch(), patchFailures);
        downloads_.Serve(Url(first_.name), first_.content);
        // The table's client, then First.dat's: the thread starts its list from the end.
        downloads_.HoldClient(2);
        run_.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));
    }
    // Whatever the test saw, the thread goes on before the run ends.
    ~HeldCheckOfAPatchedFile() { downloads_.ReleaseClient(); }

    static Bytes Base() { return RandomBytes(256 * 1024, 60); }
    Bytes Patch() const { return PatchOf(base_, content_); }
    const TocFile& Game() const { return game_; }
    const TocFile& First() const { return first_; }
    const InstallFolder& Folder() const { return folder_; }
    ScriptedDownloads& Downloads() { return downloads_; }
    InstallerRun& Run() { return run_; }
    // Ticks as the launcher's frames do, the clock a twentieth of a second on each time.
    bool TickUntil(const std::function<bool()>& condition)
    {
        return run_.TickUntil([&] {
            time_.Advance(0.05);
            return condition();
        });
    }

private:
    static Bytes Edited(Bytes bytes)
    {
        bytes[1000] ^= 0xFF;
        return bytes;
    }

    const Bytes base_ = Base();
    const Bytes content_ = Edited(base_);
    const TocFile game_{"Game", content_, true, true, false, base_};
    const TocFile first_{"First.dat", RandomBytes(400, 61), true};
    ManualTime time_{1000.0};
    CapturedLog log_;
    InstallFolder folder_;
    ScriptedDownloads downloads_;
    InstallerRun run_{folder_.Text(), &downloads_};
};

// The launcher's frames go on while an initial file that has patches is checked, and nothing reads
// the file before its download does: the check reads it once, and its content, not its record,
// picks the patch. Only the patch reads it again, as its base; a patch download that fails and is
// asked for again reads nothing more.
TEST(InstallerChecks, AnInitialFileWithPatchesIsReadOnceOffTheMainThread)
{
    const Bytes base = HeldCheckOfAPatchedFile::Base();
    Bytes other = base;
    other[2000] ^= 0xFF;
    const struct Case {
        const char* name;
        const Bytes& installed;
        int patchFailures;
        bool byPatch;
        int requests;
        int reads;
    } cases[] = {
        {"the patch's base", base, 0, true, 1, 2},
        {"other content under the base's record", other, 0, false, 1, 1},
        {"the patch's base, its patch failing once", base, 1, true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldCheckOfAPatchedFile install(c.installed, c.patchFailures);
        const std::string patchUrl = PatchUrl(install.Game());
        const std::string wholeUrl = Url(install.Game().name);
        const std::string fetchedUrl = c.byPatch ? patchUrl : wholeUrl;
        const Bytes fetched = c.byPatch ? install.Patch() : install.Game().content;
        // Held until the reads are counted: once the patch has come, it reads its base again.
        install.Downloads().Hold(fetchedUrl, fetched);
        FileReads reads(install.Folder().Real("Game"));
        install.Run().Installer().DownloadLastestRevision();
        ASSERT_TRUE(install.TickUntil([&] { return install.Downloads().IsClientAwaited(); }));
        constexpr int heldTicks = 50;
        for (int tick = 0; tick < heldTicks; ++tick) {
            install.Run().Tick();
        }
        EXPECT_EQ(install.Run().Installer().GetState(), Installer::DownloadingInitialFiles);
        EXPECT_EQ(reads.Count(), 0) << "read before its download checked it";

        install.Downloads().ReleaseClient();
        ASSERT_TRUE(install.TickUntil([&] { return install.Downloads().RequestsOf(fetchedUrl) > 0; }));
        EXPECT_EQ(reads.Count(), 1) << "by the time its download was asked for";
        // The held request goes on as served from now: its failures first, then the body.
        install.Downloads().Serve(fetchedUrl, fetched, c.byPatch ? c.patchFailures : 0);
        ASSERT_TRUE(install.TickUntil([&] { return InstallerRun::IsEnd(install.Run().Installer().GetState()); }));
        EXPECT_EQ(install.Run().Installer().GetState(), Installer::Complete);
        EXPECT_EQ(install.Downloads().RequestsOf(patchUrl), c.byPatch ? c.requests : 0);
        EXPECT_EQ(install.Downloads().RequestsOf(wholeUrl), c.byPatch ? 0 : c.requests);
        EXPECT_EQ(reads.Count(), c.reads);
        EXPECT_EQ(install.Folder().Read("Game"), install.Game().content);
        EXPECT_EQ(install.Folder().ReadText("Game.INFO"), Md5Of(install.Game().content));
    }
}

// The initial files' total counts a file fetched by a patch at the patch's size: at its listed
// size until its download has read the installed file and chosen the patch, and at the patch's
// from then on. The percent shown never goes back meanwhile.
TEST(InstallerChecks, TheTotalCountsAPatchOnceItIsChosen)
{
    HeldCheckOfAPatchedFile install(HeldCheckOfAPatchedFile::Base(), 0);
    Installer& installer = install.Run().Installer();
    const auto listed = static_cast<int64_t>(install.Game().content.size() + install.First().content.size());
    const auto patched = static_cast<int64_t>(install.Patch().size() + install.First().content.size());
    float shown = 0.0f;
    std::vector<std::pair<int32_t, float>> backwards;
    std::set<int64_t> totals;
    const auto frame = [&] {
        const float progress = installer.GetProgressFraction(shown);
        if (progress < shown) {
            backwards.emplace_back(installer.GetState(), progress);
        }
        shown = progress;
        if (installer.GetState() == Installer::DownloadingInitialFiles) {
            totals.insert(installer.GetBytesTotal(0));
        }
    };
    // In progress until the frames have seen the total that counts it: the step cannot end before.
    install.Downloads().Hold(PatchUrl(install.Game()), install.Patch());
    installer.DownloadLastestRevision();
    ASSERT_TRUE(install.TickUntil([&] {
        frame();
        return install.Downloads().IsClientAwaited();
    }));
    frame();
    EXPECT_EQ(installer.GetBytesTotal(0), listed) << "before the patch is chosen";

    install.Downloads().ReleaseClient();
    // The list thread counts the choice just after it has asked for the patch.
    EXPECT_TRUE(install.TickUntil([&] {
        frame();
        return install.Downloads().RequestsOf(PatchUrl(install.Game())) > 0 && totals.count(patched) != 0;
    })) << "once it is chosen";
    install.Downloads().Release(PatchUrl(install.Game()));
    ASSERT_TRUE(install.TickUntil([&] {
        frame();
        return InstallerRun::IsEnd(installer.GetState());
    }));
    EXPECT_EQ(installer.GetState(), Installer::Complete);
    EXPECT_EQ(totals, (std::set<int64_t>{listed, patched}));
    EXPECT_TRUE(backwards.empty()) << "state " << backwards.front().first << ": " << backwards.front().second;
    EXPECT_EQ(shown, 100.0f);
}

// The peak resident size of this process so far, in bytes.
int64_t PeakResidentBytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return int64_t{usage.ru_maxrss} * 1024;
}

// Installs a pack whose one file is listed as 96 pieces that each name the whole 4 MiB pack
// again: 384 MiB if the pieces were gathered in memory. Ends the process, with 0 when the install
// completed and raised the process's peak resident size by less than a sixth of that.
[[noreturn]] void InstallOverlappingPiecesAndExit()
{
    constexpr int pieces = 96;
    constexpr int64_t bound = 64 << 20;
    const ManualTime time(1000.0);
    const Bytes content = RandomBytes(4 << 20, 12);
    PackSet packs;
    packs.Piece("Big.dat", 1, Deflated(content), 0);
    const std::size_t packSize = packs.Packs().at(1).size();
    for (int piece = 1; piece < pieces; ++piece) {
        packs.List("Big.dat", 1, 0, packSize, piece);
    }
    ScriptedDownloads downloads;
    downloads.Serve(Url("INITIALPACKS.XML"), AsBytes(packs.ListXml()));
    downloads.Serve(Url("PACK1.FILE"), packs.Packs().at(1));
    downloads.Serve(Url("FILETOC.COM"), Deflated(AsBytes(TocXml({{"Big.dat", content, true, false, false}}))));
    const InstallFolder folder;
    InstallerRun run(folder.Text(), &downloads);
    run.Allow(AllowedVersion(1, 0, String(installerStorage), String(u"guid-1")));

    const int64_t before = PeakResidentBytes();
    const int32_t state = run.Install();
    const int64_t growth = PeakResidentBytes() - before;
    const bool inPlace = folder.Read("Big.dat") == content && downloads.RequestsOf(Url("Big.dat")) == 0;
    std::fprintf(stderr, "state %d, cut from the pack %d, peak grew by %lld bytes\n", state, inPlace ? 1 : 0,
                 static_cast<long long>(growth));
    std::_Exit(state == Installer::Complete && inPlace && growth < bound ? 0 : 1);
}

// Pack expansion reads each piece from its pack as it inflates it, so the memory an install needs
// does not grow with what the table says. Measured in a process of its own, started afresh.
TEST(InstallerLimits, OverlappingPiecesKeepThePeakBounded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InstallOverlappingPiecesAndExit(), testing::ExitedWithCode(0), "");
}

TEST(InstallerRecords, AnInfoFileHoldsTheMd5OfTheBytesGiven)
{
    const InstallFolder folder;
    ScriptedDownloads downloads;
    InstallerRun run(folder.Text(), &downloads);
    const Installer& installer = run.Installer();
    const Bytes bytes = AsBytes("some bytes");
    const std::string none = "d41d8cd98f00b204e9800998ecf8427e";
    const struct {
        const char* name;
        const uint8_t* bytes;
        int32_t count;
        std::string info;
    } cases[] = {
        {"Empty.dat", nullptr, 0, none},
        {"Negative.dat", bytes.data(), -1, none},
        {"Whole.dat", bytes.data(), static_cast<int32_t>(bytes.size()), Md5Of(bytes)},
        {"sub\\Part.dat", bytes.data(), 4, Md5Of(AsBytes("some"))},
    };
    folder.Put("Whole.dat.INFO", "an older digest that is longer than the new one");
    for (const auto& c : cases) {
        EXPECT_TRUE(installer.WriteInfoFile(String(c.name), c.bytes, c.count)) << c.name;
        EXPECT_EQ(folder.ReadText(std::string(c.name) + ".INFO"), c.info) << c.name;
        EXPECT_FALSE(folder.Has(c.name)) << "only the record is written";
    }
    std::filesystem::create_directory(folder.Real("Blocked.dat.INFO"));
    EXPECT_FALSE(installer.WriteInfoFile(String(u"Blocked.dat"), bytes.data(), 1));
}

// A zlib header that asks for a preset dictionary (FDICT set; its check bits make it valid),
// followed by the dictionary's id.
const Bytes dictionaryStream = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01};

TEST(InstallerInflateBuffer, GivesTheWholeStreamOrSaysWhatEndedIt)
{
    const Bytes hello = AsBytes("hello");
    const Bytes oneMiB = RandomBytes(1 << 20, 21);
    const Bytes pastOneMiB = RandomBytes((1 << 20) + 1, 22);
    const Bytes large = RandomBytes((3 << 20) + 12345, 23);
    const Bytes largeStream = Deflated(large);
    const Bytes truncated(largeStream.begin(), largeStream.begin() + static_cast<std::ptrdiff_t>(largeStream.size() / 2));
    Bytes trailing = Deflated(hello);
    trailing.insert(trailing.end(), {'m', 'o', 'r', 'e'});
    Bytes wrongCheck = largeStream;
    wrongCheck.back() ^= 1;
    const struct {
        const char* name;
        Bytes stream;
        int32_t result;
        // Every byte when the result is 0; otherwise a part from the start that the stream holds.
        const Bytes& plain;
        std::size_t length;
    } cases[] = {
        {"empty input", {}, Z_DATA_ERROR, hello, 0},
        {"a short stream", Deflated(hello), Z_OK, hello, hello.size()},
        {"bytes after the end", trailing, Z_OK, hello, hello.size()},
        {"exactly the first block", Deflated(oneMiB), Z_OK, oneMiB, oneMiB.size()},
        {"one byte past it", Deflated(pastOneMiB), Z_OK, pastOneMiB, pastOneMiB.size()},
        {"over 3 MiB", largeStream, Z_OK, large, large.size()},
        // The length is what came out before the input was used up.
        {"truncated", truncated, Z_DATA_ERROR, large, SIZE_MAX},
        {"not a stream", AsBytes("not a zlib stream"), Z_DATA_ERROR, large, 0},
        {"a wrong check value", wrongCheck, Z_DATA_ERROR, large, 0},
        {"a preset dictionary", dictionaryStream, Z_DATA_ERROR, large, 0},
    };
    for (const auto& c : cases) {
        for (const bool fromArray : {false, true}) {
            Installer::HeapBytes out;
            int32_t length = -1;
            const int32_t result =
                fromArray ? Installer::InflateBuffer(ToArray(c.stream), out, length)
                          : Installer::InflateBuffer(c.stream.data(), static_cast<uint32_t>(c.stream.size()), out, length);
            EXPECT_EQ(result, c.result) << c.name;
            ASSERT_NE(out, nullptr) << c.name << ": the block is given on every result but a failed start";
            ASSERT_GE(length, 0) << c.name;
            const auto produced = static_cast<std::size_t>(length);
            if (c.length == SIZE_MAX) {
                EXPECT_GT(produced, 0u) << c.name;
                EXPECT_LT(produced, c.plain.size()) << c.name;
            } else {
                EXPECT_EQ(produced, c.length) << c.name;
            }
            EXPECT_TRUE(std::equal(out.get(), out.get() + produced, c.plain.begin())) << c.name;
        }
    }
}

TEST(InstallerPaths, PrimaryExecutableRelaunchAndTargetVersion)
{
    EXPECT_EQ(Installer::GetTargetMajorVersion(), -1);
    const InstallFolder folder;
    ScriptedDownloads downloads;
    {
        InstallerRun run(folder.Text(), &downloads);
        RemoteFileSystem& fileSystem = run.FileSystem();
        fileSystem.SetRelaunchFolder(String(u"/opt/launcher/../"));
        fileSystem.SetProcessName(String(u"Gatewick"));
        fileSystem.SetDefaultLauncherName(String(u"HolWarEvertideLauncher"));
        const Installer& installer = run.Installer();
        EXPECT_EQ(Installer::GetTargetMajorVersion(), 0);
        EXPECT_EQ(Narrow(installer.StartRelaunch(true)), "/opt/launcher/../Gatewick");
        EXPECT_EQ(Narrow(installer.StartRelaunch(false)), "/opt/launcher/../Gatewick");
        EXPECT_EQ(Narrow(installer.GetLauncherExePath()), "Gatewick");
        EXPECT_EQ(Narrow(installer.GetDefaultLauncherPath(true)), "/opt/launcher/../HolWarEvertideLauncher");

        EXPECT_TRUE(installer.ReadPrimaryBinaryPath().IsEmpty()) << "no marker: no program";
        folder.Put("PRIMARYBINARY", "");
        EXPECT_TRUE(installer.ReadPrimaryBinaryPath().IsEmpty()) << "an empty marker: no program";
        folder.Put("PRIMARYBINARY", "Binaries\\Game");
        EXPECT_EQ(Narrow(Installer::ReadPrimaryBinaryPathOf(&fileSystem)), Narrow(folder.Text()) + "Binaries\\Game");
        folder.Put("PRIMARYBINARY", "Binaries\\.\\Game");
        EXPECT_EQ(Narrow(installer.ReadPrimaryBinaryPath()), Narrow(folder.Text()) + "Binaries\\.\\Game");

        // Only a file of the folder is a program: not a name that leaves it, by its text or by a
        // link, nor one of the installer's records.
        const InstallFolder outside;
        outside.Put("Game", "elsewhere");
        std::filesystem::create_directory_symlink(outside.Real(""), folder.Real("Linked"));
        std::filesystem::create_symlink(outside.Real("Game"), folder.Real("GameLink"));
        for (const char* marker : {"..\\..\\..\\..\\..\\..\\usr\\bin\\id", "/usr/bin/id", "Binaries/../../id",
                                   "C:\\Game", "Linked\\Game", "GameLink", "INSTALLEDVERV2", "Game.INFO", "Game\nX"}) {
            folder.Put("PRIMARYBINARY", marker);
            EXPECT_TRUE(installer.ReadPrimaryBinaryPath().IsEmpty()) << marker;
            EXPECT_TRUE(Installer::ReadPrimaryBinaryPathOf(&fileSystem).IsEmpty()) << marker;
        }

        run.Allow(AllowedVersion(3, 7, String(installerStorage), String(u"guid")));
        downloads.Stall(Url("INITIALPACKS.XML"));
        run.Installer().DownloadLastestRevision();
        EXPECT_EQ(Installer::GetTargetMajorVersion(), 3);
        EXPECT_EQ(installer.GetMinorVersion(), 7);
    }
    EXPECT_EQ(Installer::GetTargetMajorVersion(), -1);
}

} // namespace
