#include "platform/ProcessList.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace NexluminaBootStrapper::Os {
namespace {

bool IsProcessFolder(const std::string& name)
{
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// The file name of the process's executable; a program whose file was replaced or removed while
// it runs is still the program of that name.
std::string ExecutableFileName(const std::filesystem::path& processFolder)
{
    std::error_code error;
    std::string target = std::filesystem::read_symlink(processFolder / "exe", error).string();
    if (error) {
        return {};
    }
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted)) {
        target.erase(target.size() - deleted.size());
    }
    return std::filesystem::path(target).filename().string();
}

} // namespace

std::size_t CountProcessesRunning(const std::string& executableFileName, std::size_t enough)
{
    std::size_t count = 0;
    if (executableFileName.empty() || enough == 0) {
        return count;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        if (IsProcessFolder(entry->path().filename().string()) &&
            ExecutableFileName(entry->path()) == executableFileName && ++count == enough) {
            break;
        }
    }
    return count;
}

} // namespace NexluminaBootStrapper::Os
