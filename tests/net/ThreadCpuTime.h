#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Testing {

// The CPU seconds (user and system) that the thread of this process with that name has used so
// far; nothing when no thread bears the name.
inline std::optional<double> ThreadCpuSeconds(std::string_view name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) {
            continue;
        }
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // The fields after the parenthesised name, from the state on: utime and stime are the
        // 12th and 13th of them.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) {
            return std::nullopt;
        }
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string skipped;
        for (int i = 0; i < 11; ++i) {
            fields >> skipped;
        }
        double user = 0;
        double system = 0;
        if (!(fields >> user >> system)) {
            return std::nullopt;
        }
        return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return std::nullopt;
}

} // namespace NexluminaBootStrapper::Testing
