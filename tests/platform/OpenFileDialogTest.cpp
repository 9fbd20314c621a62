#include "platform/OpenFileDialog.h"
#include "platform/RecordingProcessStarter.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace NexluminaBootStrapper::Os;

namespace {

using Arguments = std::vector<std::string>;

const Arguments dialogArguments{"zenity", "--file-selection", "--file-filter=All | *"};

Arguments With(Arguments arguments, const std::string& last)
{
    arguments.push_back(last);
    return arguments;
}

} // namespace

TEST(OpenFileDialog, AsksZenityForAnExistingFileInTheFolder)
{
    RecordingProcessStarter starter;
    const ScopedProcessStarter install(starter);
    starter.SetCapturedRun(CapturedRun{0, "/home/user/My Files/save game.dat\n"});

    EXPECT_EQ(ChooseFileToOpen("/home/user/My Files"), "/home/user/My Files/save game.dat");
    EXPECT_EQ(ChooseFileToOpen("/home/user/"), "/home/user/My Files/save game.dat");
    EXPECT_EQ(ChooseFileToOpen(""), "/home/user/My Files/save game.dat");
    const std::vector<Arguments> expected{With(dialogArguments, "--filename=/home/user/My Files/"),
                                          With(dialogArguments, "--filename=/home/user/"), dialogArguments};
    EXPECT_EQ(starter.Ran(), expected);
}

TEST(OpenFileDialog, NoFileWhenCancelledFailedOrAbsent)
{
    RecordingProcessStarter starter;
    const ScopedProcessStarter install(starter);
    for (const auto& run : {std::optional<CapturedRun>{},          // no zenity
                            std::optional(CapturedRun{1, ""}),     // cancelled
                            std::optional(CapturedRun{255, ""}),   // no display
                            std::optional(CapturedRun{0, "\n"})}) {
        starter.SetCapturedRun(run);
        EXPECT_FALSE(ChooseFileToOpen("/tmp"));
    }
}

TEST(OpenFileDialog, RunsTheZenityFoundOnPath)
{
    const NexluminaBootStrapper::Testing::TemporaryFolder scratch("fake-zenity");
    const std::filesystem::path& folder = scratch.Path();
    const std::filesystem::path script = folder / "zenity";
    {
        std::ofstream file(script);
        file << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done\necho\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    const auto chosen = ChooseFileToOpen("/a b");
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(chosen, "<--file-selection><--file-filter=All | *><--filename=/a b/>");
}
