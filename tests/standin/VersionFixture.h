#pragma once

#include "support/TemporaryFolder.h"
#include "tests/standin/StandinProcess.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Standin {

// A file of a version's storage (a table, a pack, a patch). path is its URL path on the stand-in, the
// name kept as the table gives it ("\" included), as files/faults takes it.
struct FixtureServedFile {
    std::string name;
    int64_t size = 0;
    std::string md5;
    std::string path;
};

// One patch of a game file: turns the file of fromVersion (whose MD5 is prePatchMd5) into this one.
struct FixturePatch {
    std::string fromVersion;
    std::string prePatchMd5;
    int64_t size = 0;
    std::string md5;
    std::string path;
};

// One game file as the file table lists it: size and MD5 of the installed file; compressedSize is the
// size of the zlib download, 0 for a file stored plain.
struct FixtureFile {
    std::string name;
    int64_t size = 0;
    std::string md5;
    int64_t compressedSize = 0;
    bool initial = false;
    bool primary = false;
    std::string path;
    std::vector<FixturePatch> patches;
};

struct FixtureVersion {
    std::string text;
    int32_t major = 0;
    int32_t minor = 0;
    std::string updateGuid;
    std::string storageUrl;
    std::string mountPath;
    // The version as the web service gives it: a GameVersionData object.
    std::string gameVersionDataJson;
    std::string primaryExecutable;
    std::filesystem::path served;
    std::filesystem::path installed;
    FixtureServedFile initialPacks;
    FixtureServedFile fileToc;
    std::vector<FixtureServedFile> packs;
    std::vector<FixtureFile> files;

    // Throws std::out_of_range for a name the version does not list.
    const FixtureFile& File(std::string_view name) const;
};

// Game versions made by the stand-in's fixture builder from a description (JSON, see README.md) in a
// temporary folder, each mounted on the running stand-in at "/files/<mountFolder>/<version>/", its
// storage URL. The stand-in must outlive the fixture.
class VersionFixture {
public:
    // Throws std::runtime_error when the builder refuses the description (its reason is on standard
    // error) or the stand-in refuses a mount.
    VersionFixture(const StandinProcess& standin, std::string_view description,
                   std::string_view mountFolder = "versions");
    VersionFixture(const VersionFixture&) = delete;
    VersionFixture& operator=(const VersionFixture&) = delete;

    const std::vector<FixtureVersion>& Versions() const { return versions_; }
    // Throws std::out_of_range for a version the description does not hold.
    const FixtureVersion& Version(std::string_view text) const;
    const std::filesystem::path& Folder() const { return folder_.Path(); }

    // The GamePlatform object of "GetPlatform", and a JSON array of the named versions' GameVersionData in
    // that order (the first is the one the installer installs).
    const std::string& GamePlatformJson() const { return gamePlatformJson_; }
    std::string AllowedVersionsJson(const std::vector<std::string>& versions) const;
    // Standing answers of the stand-in's web service: the platform record, and the named versions for both
    // allowed-versions calls.
    void AnswerVersionRequests(const std::vector<std::string>& allowed) const;

    // Queues faults (a JSON array of fault objects, README.md) for one URL path, e.g. a FixtureFile's path.
    void QueueFaults(std::string_view path, std::string_view faults) const;
    // Mounts every version again, delivering at that many bytes per second (0: at once).
    void SetRate(int32_t bytesPerSecond) const;

    // How an install folder differs from what the version must leave, one line each; empty when it holds
    // it: every file of the expected folder with the same bytes (each ".INFO" the file's MD5), the primary
    // executable with its execute bit, every non-empty ".INFO" the md5sum of its file (letter case aside),
    // and besides that only the installer's own files or game files left by another version.
    std::vector<std::string> Differences(const std::filesystem::path& installFolder, std::string_view version) const;

private:
    void Mount(const FixtureVersion& version, int32_t bytesPerSecond) const;

    const StandinProcess& standin_;
    Testing::TemporaryFolder folder_;
    std::string gamePlatformJson_;
    std::vector<FixtureVersion> versions_;
};

} // namespace NexluminaBootStrapper::Standin
