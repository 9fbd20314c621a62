#include "launcher/SingleInstance.h"

#include "support/TemporaryFolder.h"
#include "tests/launcher/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace NexluminaBootStrapper {
namespace {

using Testing::ChildProcess;

constexpr const char* message = "Another instance of this program is already running. Please close it first.";

// Copies of the instance probe: the first launcher, a different program whose name shares the
// first 15 characters (all that the kernel keeps of a process's name), and a link to the first.
class SingleInstance : public testing::Test {
protected:
    SingleInstance()
        : folder_("single-instance"),
          launcher_(folder_.Path() / ("instance_probe_launcher_" + Unique())),
          samePrefix_(folder_.Path() / ("instance_probe_lookalike_" + Unique())),
          link_(folder_.Path() / "launcher_link")
    {
        std::filesystem::copy_file(NX_INSTANCE_PROBE, launcher_);
        std::filesystem::copy_file(NX_INSTANCE_PROBE, samePrefix_);
        std::filesystem::create_symlink(launcher_, link_);
    }

    // Names of their own, so test runs side by side on one machine never see each other's probes.
    static std::string Unique() { return std::to_string(getpid()); }

    static std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program)
    {
        return std::make_unique<ChildProcess>(std::vector<std::string>{program.string()},
                                              Testing::EnvironmentWithoutPrograms());
    }

    Testing::TemporaryFolder folder_;
    std::filesystem::path launcher_;
    std::filesystem::path samePrefix_;
    std::filesystem::path link_;
};

TEST_F(SingleInstance, ASecondLauncherIsRefusedHoweverItWasStartedAndOtherProgramsRun)
{
    const auto first = Start(launcher_);
    ASSERT_EQ(first->ReadLine(), "running");

    struct Case {
        const char* what;
        std::filesystem::path program;
        bool refused;
    };
    const Case cases[] = {
        {"the same executable by its full path", launcher_, true},
        {"the same executable through a link of another name", link_, true},
        {"another executable with the same first 15 characters", samePrefix_, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto second = Start(c.program);
        if (c.refused) {
            EXPECT_EQ(Testing::ExitCode(second->Wait()), 1);
            EXPECT_NE(second->ErrorText().find(message), std::string::npos) << second->ErrorText();
            EXPECT_NE(second->ErrorText().find("HolWarEvertideLauncher"), std::string::npos);
        } else {
            EXPECT_EQ(second->ReadLine(), "running");
            second->CloseInput();
            EXPECT_EQ(Testing::ExitCode(second->Wait()), 0);
        }
    }

    // The first launcher ran on undisturbed, and once it ends the next one starts.
    first->CloseInput();
    EXPECT_EQ(Testing::ExitCode(first->Wait()), 0);
    const auto next = Start(launcher_);
    EXPECT_EQ(next->ReadLine(), "running");
    next->CloseInput();
    EXPECT_EQ(Testing::ExitCode(next->Wait()), 0);
}

} // namespace
} // namespace NexluminaBootStrapper
