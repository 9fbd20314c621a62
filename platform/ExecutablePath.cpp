#include "platform/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace NexluminaBootStrapper::Os {

std::string ExecutablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace NexluminaBootStrapper::Os
