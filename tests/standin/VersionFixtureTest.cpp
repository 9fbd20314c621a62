#include "support/TemporaryFolder.h"
#include "tests/standin/LoopbackHttp.h"
#include "tests/standin/StandinProcess.h"
#include "tests/standin/VersionFixture.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Standin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* description = R"({"versions": [
  {"version": "1.0", "files": [
    {"name": "Game", "size": 3000, "initial": true, "primary": true},
    {"name": "Data\\Town.SKM", "size": 2000, "compressible": true, "delivery": "compressed"},
    {"name": "Old.dat", "text": "only in 1.0"}],
   "packs": [["Game", "Data\\Town.SKM"], ["Data\\Town.SKM"]]},
  {"version": "1.1", "files": [
    {"name": "Game", "from": "1.0", "edits": 3, "initial": true, "primary": true, "patchFrom": ["1.0"]},
    {"name": "Data\\Town.SKM", "from": "1.0", "delivery": "compressed"},
    {"name": "Empty.ini", "text": ""}]}]})";

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(VersionFixture, MountsEachVersionAtItsStorageUrlAndScriptsTheVersionRequests)
{
    const StandinProcess standin;
    const VersionFixture fixture(standin, description);
    ASSERT_EQ(fixture.Versions().size(), 2u);
    const FixtureVersion& version = fixture.Version("1.1");
    EXPECT_EQ(version.storageUrl, standin.BaseUrl() + "files/versions/1.1/");
    EXPECT_EQ(version.mountPath, "/files/versions/1.1/");
    EXPECT_EQ(version.primaryExecutable, "Game");
    EXPECT_EQ(version.File("Game").patches.at(0).prePatchMd5, fixture.Version("1.0").File("Game").md5);
    EXPECT_GT(version.File("Data\\Town.SKM").compressedSize, 0);

    // The names as the download client sends them: "\" escaped.
    const auto get = [&](const std::string& target) {
        return LoopbackHttpExchange(standin.Port(), "GET", target, "", Testing::hangLimit);
    };
    const FixtureVersion& first = fixture.Version("1.0");
    const std::string patchName = "Game." + first.File("Game").md5 + ".PATCH";
    for (const auto& [target, file] : {std::pair{first.mountPath + "Data%5cTown.SKM", first.served / "Data/Town.SKM"},
                                       std::pair{first.fileToc.path, first.served / "FILETOC.COM"},
                                       std::pair{first.packs.at(1).path, first.served / "PACK2.FILE"},
                                       std::pair{version.File("Game").patches.at(0).path, version.served / patchName}}) {
        const LoopbackHttpReply reply = get(target);
        EXPECT_EQ(reply.status, 200) << target;
        EXPECT_EQ(reply.body, ReadAll(file)) << target;
    }
    EXPECT_EQ(get(first.fileToc.path).body.size(), static_cast<size_t>(first.fileToc.size));

    fixture.QueueFaults(first.File("Data\\Town.SKM").path, R"([{"status": 404}])");
    EXPECT_EQ(get(first.mountPath + "Data%5cTown.SKM").status, 404);
    EXPECT_EQ(get(first.mountPath + "Data%5cTown.SKM").status, 200);

    fixture.AnswerVersionRequests({"1.1", "1.0"});
    const std::string call = R"({"webObject":"GameVersions","clientKey":"3-0123456789abcdef0123456789abcdef",)"
                             R"("method":"GetAllowedGameVersionsForBootStrapper","params":[],"id":0})";
    const LoopbackHttpReply reply =
        LoopbackHttpExchange(standin.Port(), "POST", "/WebObjects.ashx?CompEncInBody=1", call, Testing::hangLimit);
    EXPECT_EQ(reply.body, std::string("\0\0", 2) + R"({"Result":)" + fixture.AllowedVersionsJson({"1.1", "1.0"}) + "}");
    EXPECT_LT(reply.body.find(version.storageUrl), reply.body.find(first.storageUrl));
}

TEST(VersionFixture, DifferencesNameWhatAnInstallFolderLacksOrHoldsWrongly)
{
    const StandinProcess standin;
    const VersionFixture fixture(standin, description);
    const FixtureVersion& version = fixture.Version("1.1");
    const FixtureVersion& earlier = fixture.Version("1.0");
    const std::string packMd5 = earlier.packs.at(0).md5;

    // A complete install of 1.1 over 1.0: the expected folder, the installer's own files, a leftover.
    const auto installed = [&](const fs::path& folder) {
        fs::copy(version.installed, folder, fs::copy_options::recursive);
        WriteAll(folder / "PACKS.DONE", "");
        WriteAll(folder / "TEMPFILE3", "x");
        WriteAll(folder / "FILETOC.COM.INFO", "");
        WriteAll(folder / "PACK1.FILE", ReadAll(earlier.served / "PACK1.FILE"));
        WriteAll(folder / "PACK1.FILE.INFO", packMd5);
        WriteAll(folder / "Old.dat", "only in 1.0");
        WriteAll(folder / "Old.dat.INFO", ReadAll(earlier.installed / "Old.dat.INFO"));
    };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> damage;
        std::vector<std::string> differences;
    } cases[] = {
        {"nothing", [](const fs::path&) {}, {}},
        {"upper-case digests", [&](const fs::path& folder) {
             std::string upper = packMd5;
             for (char& c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             WriteAll(folder / "PACK1.FILE.INFO", upper);
         }, {}},
        {"a missing file", [](const fs::path& folder) { fs::remove(folder / "Empty.ini"); },
         {"missing: Empty.ini", "no file beside: Empty.ini.INFO"}},
        {"a changed byte", [](const fs::path& folder) { WriteAll(folder / "Data/Town.SKM", "changed"); },
         {"differs: Data/Town.SKM", "wrong .INFO: Data/Town.SKM.INFO"}},
        {"a wrong marker", [](const fs::path& folder) { WriteAll(folder / "INSTALLEDVERV2", ""); },
         {"differs: INSTALLEDVERV2"}},
        {"a lying .INFO", [](const fs::path& folder) { WriteAll(folder / "Old.dat", "changed"); },
         {"wrong .INFO: Old.dat.INFO"}},
        {"a .INFO without its file", [](const fs::path& folder) { fs::remove(folder / "PACK1.FILE"); },
         {"no file beside: PACK1.FILE.INFO"}},
        {"foreign files", [](const fs::path& folder) {
             WriteAll(folder / "Game.TEMP", "x");
             WriteAll(folder / "Data/stray.bin", "x");
         }, {"unexpected: Data/stray.bin", "unexpected: Game.TEMP"}},
        {"no execute bit", [](const fs::path& folder) {
             fs::permissions(folder / "Game", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                             fs::perm_options::remove);
         }, {"not executable: Game"}},
    };
    for (const auto& test : cases) {
        const Testing::TemporaryFolder folder("standin-install");
        const fs::path install = folder.Path() / "HolWarEvertide";
        installed(install);
        test.damage(install);
        EXPECT_EQ(fixture.Differences(install, "1.1"), test.differences) << test.what;
    }
    EXPECT_EQ(fixture.Differences(fixture.Folder() / "nowhere", "1.1").size(), 1u);
}

TEST(VersionFixture, ARefusedDescriptionThrows)
{
    const StandinProcess standin;
    EXPECT_THROW(VersionFixture(standin, R"({"versions": [{"version": "1"}]})"), std::runtime_error);
    EXPECT_THROW(VersionFixture(standin, description).Version("2.0"), std::out_of_range);
}

} // namespace
} // namespace NexluminaBootStrapper::Standin
