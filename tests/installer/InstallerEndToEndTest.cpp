#include "installer/RemoteFileSystemInstaller.h"

#include "installer/RemoteFileDownloadManager.h"
#include "support/Base64.h"
#include "support/Printers.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/standin/StandinProcess.h"
#include "tests/standin/VersionFixture.h"
#include "tests/support/PeerHold.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

namespace fs = std::filesystem;
using Standin::FixtureVersion;

// Three versions of a small game: plain, compressed and patched files, a file split over two
// packs, the primary executable, an empty file and files in subfolders.
constexpr const char* description = R"({"versions": [
  {"version": "1.0", "files": [
    {"name": "HolWarGame", "size": 30000, "initial": true, "primary": true},
    {"name": "Engine.ini", "text": "[Engine]\nDetail=High\n", "initial": true},
    {"name": "Data\\Town.SKM", "size": 60000, "compressible": true, "delivery": "compressed"},
    {"name": "Data\\Forest.TFC", "size": 40000},
    {"name": "Movies\\Intro.bik", "size": 50000, "compressible": true, "delivery": "compressed"},
    {"name": "Empty.cfg", "text": ""}],
   "packs": [["HolWarGame", "Data\\Town.SKM"], ["Data\\Town.SKM", "Empty.cfg"]]},
  {"version": "1.1", "files": [
    {"name": "HolWarGame", "from": "1.0", "edits": 4, "initial": true, "primary": true, "patchFrom": ["1.0"]},
    {"name": "Engine.ini", "text": "[Engine]\nDetail=Ultra\n", "initial": true},
    {"name": "Data\\Town.SKM", "from": "1.0", "edits": 3, "delivery": "compressed", "patchFrom": ["1.0"]},
    {"name": "Data\\Forest.TFC", "from": "1.0", "edits": 2, "patchFrom": ["1.0"]},
    {"name": "Movies\\Intro.bik", "from": "1.0", "delivery": "compressed"},
    {"name": "Empty.cfg", "text": ""},
    {"name": "Data\\New.dat", "size": 5000}]},
  {"version": "1.2", "files": [
    {"name": "HolWarGame", "from": "1.1", "edits": 2, "grow": 100, "initial": true, "primary": true,
     "patchFrom": ["1.1", "1.0"]},
    {"name": "Engine.ini", "text": "[Engine]\nDetail=Ultra\nShadows=On\n", "initial": true},
    {"name": "Data\\Town.SKM", "from": "1.1", "edits": 3, "delivery": "compressed", "patchFrom": ["1.1"]},
    {"name": "Data\\Forest.TFC", "from": "1.1", "edits": 2, "patchFrom": ["1.1", "1.0"]},
    {"name": "Movies\\Intro.bik", "from": "1.1", "delivery": "compressed"},
    {"name": "Empty.cfg", "text": ""},
    {"name": "Data\\New.dat", "from": "1.1", "edits": 1}]}]})";

std::string InstallFolderText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

GameVersionData VersionOf(const FixtureVersion& version)
{
    return AllowedVersion(version.major, version.minor, String(version.storageUrl.c_str()),
                          String(version.updateGuid.c_str()));
}

class EndToEnd : public testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << log_.Text();
        }
    }

    const FixtureVersion& Version(const std::string& text) const { return fixture_.Version(text); }
    // An install of the version into the folder with a new remote file system and installer.
    int32_t Install(const std::string& version)
    {
        InstallerRun run(folder_.Text());
        run.RetrySoon();
        run.Allow(VersionOf(Version(version)));
        return run.Install();
    }
    std::vector<std::string> Differences(const std::string& version) const
    {
        return fixture_.Differences(folder_.Real(""), version);
    }
    // The URL paths the file server was asked for, in order, with "\\" as the tables write it.
    std::vector<std::string> RequestedPaths() const
    {
        std::vector<std::string> paths;
        for (const nlohmann::json& request : nlohmann::json::parse(standin_.Get("requests"))) {
            std::string path = request.at("path");
            for (std::size_t at = path.find("%5c"); at != std::string::npos; at = path.find("%5c", at)) {
                path.replace(at, 3, 1, '\\');
            }
            paths.push_back(path);
        }
        return paths;
    }
    // A fault for every request of the path from now on; "null" lifts it.
    void SetStandingFault(const std::string& path, const std::string& fault) const
    {
        standin_.Post("files/faults", nlohmann::json{{"path", path}, {"always", nlohmann::json::parse(fault)}}.dump());
    }
    int RequestsOf(const std::string& path) const
    {
        int count = 0;
        for (const std::string& requested : RequestedPaths()) {
            count += requested == path ? 1 : 0;
        }
        return count;
    }

    CapturedLog log_;
    Standin::StandinProcess standin_;
    Standin::VersionFixture fixture_{standin_, description};
    InstallFolder folder_;
};

// The lines of the log that begin with the text.
int LinesOf(const CapturedLog& log, const std::string& beginning)
{
    int count = 0;
    for (const std::string& line : log.Lines()) {
        count += line.starts_with(beginning) ? 1 : 0;
    }
    return count;
}

// A loopback port on which nothing listens.
uint16_t ClosedPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    EXPECT_TRUE(bound);
    return ntohs(address.sin_port);
}

std::string ReadServed(const FixtureVersion& version, const std::string& name)
{
    return InstallFolderText(version.served / name);
}

// Each fresh install and update leaves exactly the version's tree, every ".INFO" the md5sum of its
// file, the primary executable executable; the packed files come out of the packs, the patched
// ones from their patches; and a second run with the version installed asks for nothing.
TEST_F(EndToEnd, InstallsAndUpdatesByPatchesToTheVersionsTree)
{
    const FixtureVersion& first = Version("1.0");
    ASSERT_EQ(Install("1.0"), RemoteFileSystemInstaller::Complete);
    EXPECT_EQ(Differences("1.0"), std::vector<std::string>());
    EXPECT_EQ(RequestsOf(first.File("Data\\Town.SKM").path), 0) << "cut out of the packs";
    EXPECT_EQ(RequestsOf(first.File("Movies\\Intro.bik").path), 1);
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_FALSE(folder_.Has("TEMPFILE" + std::to_string(slot))) << slot;
    }

    const int before = standin_.RequestCount();
    ASSERT_EQ(Install("1.0"), RemoteFileSystemInstaller::Complete);
    EXPECT_EQ(standin_.RequestCount(), before) << "nothing to fetch";

    const FixtureVersion& second = Version("1.1");
    ASSERT_EQ(Install("1.1"), RemoteFileSystemInstaller::Complete);
    EXPECT_EQ(Differences("1.1"), std::vector<std::string>());
    EXPECT_EQ(RequestsOf(second.initialPacks.path), 0) << "PACKS.DONE is there";
    for (const char* name : {"HolWarGame", "Data\\Town.SKM", "Data\\Forest.TFC"}) {
        EXPECT_EQ(RequestsOf(second.File(name).patches.at(0).path), 1) << name;
        EXPECT_EQ(RequestsOf(second.File(name).path), 0) << name;
    }
    EXPECT_EQ(RequestsOf(second.File("Movies\\Intro.bik").path), 0) << "unchanged";

    // Two versions back: the patch from the installed file's version.
    const FixtureVersion& third = Version("1.2");
    const std::string fromSecond = third.File("HolWarGame").patches.at(0).path;
    ASSERT_EQ(Install("1.2"), RemoteFileSystemInstaller::Complete);
    EXPECT_EQ(Differences("1.2"), std::vector<std::string>());
    EXPECT_EQ(RequestsOf(fromSecond), 1);
}

// A failed, wrong or unusable download is fetched again (a patch that does not give the listed
// file is replaced by the whole file) until the file is in place; nothing wrong is ever recorded.
TEST_F(EndToEnd, BadDeliveriesAreFetchedAgainUntilTheFileIsRight)
{
    const FixtureVersion& first = Version("1.0");
    const FixtureVersion& second = Version("1.1");
    const std::string otherPatch = ReadServed(Version("1.2"), "Data/Forest.TFC." + first.File("Data\\Forest.TFC").md5 + ".PATCH");
    const struct Case {
        const char* what;
        std::vector<std::string> versions;
        std::string path;
        std::string faults;
        // The reduction may withdraw a download in flight, which is then asked for once more.
        int requests;
        bool orMore;
        std::string fallback;
        const char* logLine;
    } cases[] = {
        {"404 three times, then 200", {"1.0"}, first.File("Engine.ini").path,
         R"([{"status": 404}, {"status": 404}, {"status": 404}])", 4, false, "", nullptr},
        {"more than six failures", {"1.0"}, first.File("Data\\Forest.TFC").path,
         R"([{"status": 404}, {"status": 404}, {"status": 404}, {"status": 404}, {"status": 500}, )"
         R"({"status": 404}, {"status": 404}])", 8, true, "", "Reducing active downloads. Current: 1"},
        {"a body with another MD5", {"1.0"}, first.File("Engine.ini").path,
         "[{\"body\": \"" + Base64(AsBytes("[Engine]\nDetail=Low!\n")) + "\"}]", 2, false, "",
         "RemoteFileDownloadManager::Tick: MD5 mismatch Engine.ini"},
        {"a compressed body that inflates past the listed size", {"1.0"}, first.File("Movies\\Intro.bik").path,
         "[{\"body\": \"" + Base64(AsBytes(ReadServed(first, "Data/Town.SKM"))) + "\"}]", 2, false, "", nullptr},
        {"a corrupt patch", {"1.0", "1.1"}, second.File("HolWarGame").patches.at(0).path,
         "[{\"body\": \"" + Base64(AsBytes("BSDIFF40 but nothing after")) + "\"}]", 1, false,
         second.File("HolWarGame").path,
         nullptr},
        {"a patch that makes other content", {"1.0", "1.1"}, second.File("Data\\Forest.TFC").patches.at(0).path,
         "[{\"body\": \"" + Base64(AsBytes(otherPatch)) + "\"}]", 1, false, second.File("Data\\Forest.TFC").path,
         "PatchingThread::Run(): MD5 mismatch Data\\Forest.TFC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallFolder folder;
        standin_.Post("requests/clear", "{}");
        for (std::size_t i = 0; i + 1 < c.versions.size(); ++i) {
            InstallerRun earlier(folder.Text());
            earlier.RetrySoon();
            earlier.Allow(VersionOf(Version(c.versions[i])));
            ASSERT_EQ(earlier.Install(), RemoteFileSystemInstaller::Complete);
        }
        fixture_.QueueFaults(c.path, c.faults);
        CapturedLog log;
        InstallerRun run(folder.Text());
        run.RetrySoon();
        run.Allow(VersionOf(Version(c.versions.back())));
        ASSERT_EQ(run.Install(), RemoteFileSystemInstaller::Complete) << Narrow(run.Installer().GetStatusText());
        EXPECT_EQ(fixture_.Differences(folder.Real(""), c.versions.back()), std::vector<std::string>());
        if (c.orMore) {
            EXPECT_GE(RequestsOf(c.path), c.requests);
        } else {
            EXPECT_EQ(RequestsOf(c.path), c.requests);
        }
        if (!c.fallback.empty()) {
            EXPECT_EQ(RequestsOf(c.fallback), 1) << "the whole file instead";
        }
        if (c.logLine != nullptr) {
            EXPECT_TRUE(log.Has(c.logLine)) << log.Text();
        }
    }
}

// A cancelled install leaves only true records behind, and the same installer then starts over and
// completes. The cancel comes while a file is held half way; the downloads in flight then stay with
// the manager and run to their end as the frames tick it; the folder is looked at once they have,
// when no staged file may be left.
TEST_F(EndToEnd, CancelledInstallStartsOverAndCompletes)
{
    PeerHold hold;
    standin_.HoldDeliveries(Version("1.0").File("Data\\Forest.TFC").path, hold, 20000);
    InstallerRun run(folder_.Text());
    run.RetrySoon();
    run.Allow(VersionOf(Version("1.0")));
    run.Installer().DownloadLastestRevision();
    RemoteFileDownloadManager& manager = *run.FileSystem().GetDownloadManager();
    ASSERT_TRUE(run.TickUntil([&] { return hold.Held() == 1; }));
    EXPECT_EQ(run.Installer().GetState(), RemoteFileSystemInstaller::DownloadingRemainingFiles);
    run.Installer().CancelDownload();
    EXPECT_EQ(run.Installer().GetState(), RemoteFileSystemInstaller::Cancelled);
    hold.Open();
    ASSERT_TRUE(run.TickUntil([&] { return manager.GetActiveCount() == 0; }));
    EXPECT_EQ(run.Installer().GetState(), RemoteFileSystemInstaller::Cancelled);
    EXPECT_EQ(folder_.ReadText("INSTALLEDVERV2"), "");
    for (const std::string& difference : Differences("1.0")) {
        EXPECT_TRUE(difference.starts_with("missing: ") || difference.starts_with("differs: INSTALLEDVERV2"))
            << difference;
    }

    ASSERT_EQ(run.Install(), RemoteFileSystemInstaller::Complete);
    EXPECT_EQ(Differences("1.0"), std::vector<std::string>());
}

// The launcher closed part-way through an install (as it is when the game starts before the install
// ends): the installer and the remote file system go while a plain file and a compressed file or a
// patch are half downloaded, and other files go through their stages. No staging file stays,
// nothing wrong is recorded, and the next start completes the install from what is there, every
// file in place with its ".INFO", leaving no staging file either.
TEST_F(EndToEnd, AnInstallStoppedPartWayLeavesNoStagingFileAndTheNextStartCompletesIt)
{
    const struct Case {
        const char* what;
        const char* installed;
        const char* version;
        // Held after the first bytes of their bodies, so that the stop finds them half written: a
        // plain file, and one fetched into a slot's file.
        const char* plain;
        std::string slotDownload;
    } cases[] = {
        {"a first install", nullptr, "1.0", "Data\\Forest.TFC", Version("1.0").File("Movies\\Intro.bik").path},
        {"an update by patches", "1.0", "1.1", "Data\\New.dat",
         Version("1.1").File("Data\\Town.SKM").patches.at(0).path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallFolder folder;
        if (c.installed != nullptr) {
            InstallerRun earlier(folder.Text());
            earlier.Allow(VersionOf(Version(c.installed)));
            ASSERT_EQ(earlier.Install(), RemoteFileSystemInstaller::Complete);
        }
        PeerHold hold;
        for (const std::string& path : {Version(c.version).File(c.plain).path, c.slotDownload}) {
            standin_.HoldDeliveries(path, hold, 16);
        }
        auto run = std::make_unique<InstallerRun>(folder.Text());
        run->Allow(VersionOf(Version(c.version)));
        run->Installer().DownloadLastestRevision();
        std::string plainPart = c.plain;
        std::replace(plainPart.begin(), plainPart.end(), '\\', '/');
        plainPart += "TEMPFILE";
        // A download's file is there once its body has begun to arrive.
        const auto halfWritten = [&] {
            const std::vector<std::string> staged = folder.StagingFiles();
            return std::find(staged.begin(), staged.end(), plainPart) != staged.end() &&
                   std::any_of(staged.begin(), staged.end(),
                               [](const std::string& name) { return name.starts_with("TEMPFILE"); });
        };
        ASSERT_TRUE(run->TickUntil([&] { return hold.Held() == 2 && halfWritten(); }));
        run.reset();
        hold.Open();

        EXPECT_EQ(folder.StagingFiles(), std::vector<std::string>());
        EXPECT_EQ(folder.ReadText("INSTALLEDVERV2"), "");
        for (const std::string& difference : fixture_.Differences(folder.Real(""), c.version)) {
            EXPECT_TRUE(difference.starts_with("missing: ") || difference.starts_with("differs: ")) << difference;
        }

        InstallerRun next(folder.Text());
        next.Allow(VersionOf(Version(c.version)));
        ASSERT_EQ(next.Install(), RemoteFileSystemInstaller::Complete) << Narrow(next.Installer().GetStatusText());
        EXPECT_EQ(fixture_.Differences(folder.Real(""), c.version), std::vector<std::string>());
        EXPECT_EQ(folder.StagingFiles(), std::vector<std::string>());
    }
}

// A file the server never delivers right (a standing 404, a body that is not the file) is given
// up after its eighth failure, and the install ends in Stopped with the status the page shows; a
// server that is not there gives the same. The next start begins again, and completes once the
// server is mended.
TEST_F(EndToEnd, AFileThatKeepsFailingStopsTheInstallUntilTheNextStart)
{
    const FixtureVersion& first = Version("1.0");
    const struct Case {
        const char* what;
        std::string path;
        std::string fault;
        std::string status;
    } cases[] = {
        {"a standing 404", first.File("Engine.ini").path, R"({"status": 404})",
         "Install failed: could not download Engine.ini"},
        {"a body that never matches its MD5", first.File("Data\\Forest.TFC").path,
         "{\"body\": \"" + Base64(AsBytes("not the forest")) + "\"}",
         "Install failed: could not download Data\\Forest.TFC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallFolder folder;
        standin_.Post("requests/clear", "{}");
        SetStandingFault(c.path, c.fault);
        InstallerRun run(folder.Text());
        run.RetrySoon();
        run.Allow(VersionOf(first));
        ASSERT_EQ(run.Install(), RemoteFileSystemInstaller::Stopped);
        EXPECT_EQ(Narrow(run.Installer().GetStatusText()), c.status);
        EXPECT_EQ(RequestsOf(c.path), 8);
        EXPECT_EQ(folder.ReadText("INSTALLEDVERV2"), "");

        SetStandingFault(c.path, "null");
        ASSERT_EQ(run.Install(), RemoteFileSystemInstaller::Complete) << Narrow(run.Installer().GetStatusText());
        EXPECT_EQ(fixture_.Differences(folder.Real(""), "1.0"), std::vector<std::string>());
    }

    const std::string gone = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/files/1.0/";
    const CapturedLog log;
    InstallerRun run(folder_.Text());
    run.RetrySoon();
    run.Allow(AllowedVersion(1, 0, String(gone.c_str()), String(u"guid")));
    EXPECT_EQ(run.Install(), RemoteFileSystemInstaller::Stopped);
    EXPECT_EQ(Narrow(run.Installer().GetStatusText()), "Install failed: could not download INITIALPACKS.XML");
    EXPECT_EQ(LinesOf(log, "RemoteFileDownloadManager::Tick: INITIALPACKS.XML failed"), 8);
}

// The file server stopped in the middle of an install, while one file's transfer is held half
// way: what is in flight fails, and so does every attempt after; each is logged once, the progress
// shown never goes back, and the install ends with the failure the page shows instead of trying
// for ever.
TEST(EndToEndServerGone, AServerThatGoesAwayStopsTheInstall)
{
    const InstallFolder folder;
    PeerHold hold;
    auto server = std::make_unique<Standin::StandinProcess>();
    auto versions = std::make_unique<Standin::VersionFixture>(*server, R"({"versions": [
      {"version": "1.0", "files": [
        {"name": "Game", "size": 20000, "initial": true, "primary": true},
        {"name": "Data\\One.dat", "size": 40000},
        {"name": "Data\\Two.dat", "size": 40000, "compressible": true, "delivery": "compressed"}]}]})");
    server->HoldDeliveries(versions->Version("1.0").File("Data\\One.dat").path, hold, 20000);
    InstallerRun run(folder.Text());
    run.RetrySoon();
    run.Allow(VersionOf(versions->Version("1.0")));
    run.Installer().DownloadLastestRevision();
    RemoteFileSystemInstaller& installer = run.Installer();
    float shown = 0.0f;
    bool wentBack = false;
    const auto follow = [&] {
        const float progress = installer.GetProgressFraction(shown);
        wentBack = wentBack || (progress < shown && !InstallerRun::IsEnd(installer.GetState()));
        shown = progress;
        return InstallerRun::IsEnd(installer.GetState());
    };
    ASSERT_TRUE(run.TickUntil([&] {
        follow();
        return hold.Held() == 1;
    }));
    EXPECT_EQ(installer.GetState(), RemoteFileSystemInstaller::DownloadingRemainingFiles);
    const CapturedLog log;
    versions.reset();
    server.reset();

    ASSERT_TRUE(run.TickUntil(follow));
    EXPECT_EQ(installer.GetState(), RemoteFileSystemInstaller::Stopped);
    const std::string status = Narrow(installer.GetStatusText());
    const std::string failure = "Install failed: could not download ";
    ASSERT_TRUE(status.starts_with(failure)) << status;
    EXPECT_FALSE(wentBack);
    const std::string failed = status.substr(failure.size());
    EXPECT_EQ(LinesOf(log, "RemoteFileDownloadManager::Tick: " + failed + " failed"), 8);
    // A start, at most one line of the client and the failure, per attempt, however often the
    // downloads were polled meanwhile.
    const int failures = LinesOf(log, "RemoteFileDownloadManager::Tick: ");
    EXPECT_LE(static_cast<int>(log.Lines().size()), 3 * failures + 20) << log.Text();
    EXPECT_EQ(folder.ReadText("INSTALLEDVERV2"), "");
}

} // namespace
