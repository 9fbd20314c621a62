#include "launcher/LauncherDirectory.h"

#include "base/TextConversion.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace NexluminaBootStrapper {
namespace {

TEST(LauncherDirectory, IsTheExecutablesFolderWithAndWithoutItsTrailingSeparator)
{
    const std::string folder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EQ(std::string(WideToAnsi(GetLauncherDirectory()).Get()), folder + "/");
    EXPECT_EQ(std::string(WideToAnsi(GetExeDirectoryCached().CStr()).Get()), folder);
}

} // namespace
} // namespace NexluminaBootStrapper
