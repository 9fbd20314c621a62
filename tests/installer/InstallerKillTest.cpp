#include "installer/RemoteFileSystemInstaller.h"

#include "support/TemporaryFolder.h"
#include "tests/installer/InstallFolder.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/net/ClientDriving.h"
#include "tests/standin/StandinProcess.h"
#include "tests/standin/VersionFixture.h"
#include "tests/support/PeerHold.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

namespace fs = std::filesystem;
using Standin::FixtureVersion;

// 1.1 changes every file of 1.0: a plain one (fetched whole), a compressed one (inflated) and one
// by a patch; big enough that each is written in many pieces.
constexpr const char* killedVersions = R"({"versions": [
  {"version": "1.0", "files": [
    {"name": "Game", "size": 20000, "initial": true, "primary": true},
    {"name": "Data\\Plain.dat", "size": 300000},
    {"name": "Data\\Big.cmp", "size": 4000000, "compressible": true, "delivery": "compressed"},
    {"name": "Patched.bin", "size": 2000000}]},
  {"version": "1.1", "files": [
    {"name": "Game", "from": "1.0", "edits": 2, "initial": true, "primary": true, "patchFrom": ["1.0"]},
    {"name": "Data\\Plain.dat", "from": "1.0", "edits": 3},
    {"name": "Data\\Big.cmp", "from": "1.0", "edits": 3, "delivery": "compressed"},
    {"name": "Patched.bin", "from": "1.0", "edits": 20, "patchFrom": ["1.0"]}]}]})";

// The install program as a child process; with a peer hold, it comes to it once the staged file
// stands with content, and stays there.
class InstallProgram {
public:
    InstallProgram(const fs::path& folder, const FixtureVersion& version, const PeerHold* hold = nullptr,
                   const fs::path& staged = {})
    {
        std::vector<std::string> arguments = {NX_INSTALL_PROGRAM,        folder.string(),
                                              std::to_string(version.major), std::to_string(version.minor),
                                              version.storageUrl,        version.updateGuid};
        if (hold != nullptr) {
            arguments.insert(arguments.end(), {hold->Folder().string(), staged.string()});
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~InstallProgram()
    {
        if (pid_ > 0 && !exited_) {
            Kill();
        }
    }
    InstallProgram(const InstallProgram&) = delete;
    InstallProgram& operator=(const InstallProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    // The exit code, or 128 + the signal that ended it.
    int Wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return Ended(status);
    }
    // The exit code once it ended; nothing while it runs.
    std::optional<int> Exited()
    {
        int status = 0;
        if (!exited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            Ended(status);
        }
        return exited_ ? std::optional<int>(code_) : std::nullopt;
    }
    int Kill()
    {
        ::kill(pid_, SIGKILL);
        return Wait();
    }

private:
    int Ended(int status)
    {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = 0;
};

bool NonEmpty(const fs::path& path)
{
    std::error_code error;
    return fs::file_size(path, error) > 0 && !error;
}

// A child installing 1.1 over 1.0 is killed with SIGKILL while it fetches a plain file, inflates
// one and patches one: held where the staged file of that moment stands with content. Each time
// every ".INFO" left behind is the MD5 of its file, INSTALLEDVERV2 claims nothing, and a second run
// ends with the version's tree and no staging file left.
TEST(InstallerKill, AKilledInstallResumesToTheVersionsTree)
{
    const Standin::StandinProcess standin;
    const Standin::VersionFixture fixture(standin, killedVersions);
    const FixtureVersion& target = fixture.Version("1.1");
    const TemporaryFolder folders("installer-kill");
    const fs::path base = folders.Path() / "base";
    {
        CapturedLog quiet;
        // As in the program: no timer of the install runs out because the machine is slow.
        ManualTime time(1000.0);
        const ManualTime::OnlyAdvanceMovesIt held(time);
        InstallerRun run(String((base.string() + "/").c_str()));
        run.Allow(AllowedVersion(1, 0, String(fixture.Version("1.0").storageUrl.c_str()),
                                 String(fixture.Version("1.0").updateGuid.c_str())));
        ASSERT_EQ(run.Install(), RemoteFileSystemInstaller::Complete);
    }
    const struct Case {
        const char* moment;
        // The file that exists only during that moment.
        const char* staged;
    } cases[] = {
        {"a plain download", "Data/Plain.datTEMPFILE"},
        {"an inflation", "Data/Big.cmpTEMPFILE"},
        {"a patch", "Patched.bin.TEMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        const fs::path folder = folders.Path() / c.moment;
        fs::copy(base, folder, fs::copy_options::recursive);
        {
            PeerHold hold;
            InstallProgram program(folder, target, &hold, folder / c.staged);
            ASSERT_TRUE(program.Started());
            ASSERT_TRUE(Eventually([&] { return hold.Held() == 1 || program.Exited(); }))
                << "the program never came to " << c.moment;
            if (program.Exited() == 2) {
                GTEST_SKIP() << "the kernel offers no seccomp listener here";
            }
            ASSERT_EQ(program.Exited(), std::nullopt) << "the install went past " << c.moment;
            EXPECT_TRUE(NonEmpty(folder / c.staged));
            EXPECT_EQ(program.Kill(), 128 + SIGKILL);
        }

        for (const std::string& difference : fixture.Differences(folder, "1.1")) {
            EXPECT_FALSE(difference.starts_with("wrong .INFO") || difference.starts_with("no file beside"))
                << difference;
        }
        std::error_code error;
        EXPECT_EQ(fs::file_size(folder / "INSTALLEDVERV2", error), 0u);

        InstallProgram rerun(folder, target);
        ASSERT_TRUE(rerun.Started());
        EXPECT_EQ(rerun.Wait(), 0);
        EXPECT_EQ(fixture.Differences(folder, "1.1"), std::vector<std::string>());
        EXPECT_EQ(StagingFilesBelow(folder), std::vector<std::string>());
    }
}

} // namespace
