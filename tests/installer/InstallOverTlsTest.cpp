#include "installer/RemoteFileSystemInstaller.h"

#include "support/Printers.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/InstallerRun.h"
#include "tests/standin/TlsStandin.h"
#include "tests/standin/VersionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// A small game: a packed, a compressed and a plain file.
constexpr const char* smallGame = R"({"versions": [
  {"version": "1.0", "files": [
    {"name": "HolWarGame", "size": 30000, "initial": true, "primary": true},
    {"name": "Data\\Town.SKM", "size": 60000, "compressible": true, "delivery": "compressed"},
    {"name": "Data\\Forest.TFC", "size": 40000}],
   "packs": [["HolWarGame"]]}]})";

// An install from an "https://" storage address, with the remote file system's own download
// clients: the tables, the MD5s that check the files and the files all come through the
// stand-in's TLS listener, which answers nothing but TLS.
TEST(InstallOverTls, InstallsTheVersionsTreeFromAnHttpsStorage)
{
    Standin::TlsStandin standin;
    const Standin::VersionFixture fixture(standin.Process(), smallGame);
    const Standin::FixtureVersion& version = fixture.Version("1.0");
    std::string storage = version.storageUrl;
    const std::string plainBase = standin.Process().BaseUrl();
    ASSERT_TRUE(storage.starts_with(plainBase));
    storage.replace(0, plainBase.size(), Standin::TlsStandin::Url("127.0.0.1", standin.Trusted(), ""));

    const InstallFolder folder;
    InstallerRun run(folder.Text());
    run.Allow(AllowedVersion(version.major, version.minor, String(storage.c_str()), String(version.updateGuid.c_str())));
    ASSERT_EQ(run.Install(), RemoteFileSystemInstaller::Complete) << Narrow(run.Installer().GetStatusText());
    EXPECT_EQ(fixture.Differences(folder.Real(""), "1.0"), std::vector<std::string>());
    EXPECT_GT(standin.Process().RequestCount(), 0);
}

} // namespace
