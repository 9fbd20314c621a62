#pragma once

#include <sys/types.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// What /proc tells of one process of a process group.
struct ProcessStat {
    char state = 0;
    // User and system time, in clock ticks.
    double cpuTicks = 0;
};

inline std::vector<ProcessStat> ProcessesInGroup(pid_t group)
{
    std::vector<ProcessStat> found;
    DIR* processes = opendir("/proc");
    while (dirent* entry = processes ? readdir(processes) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        // After the name: state, parent, group, ... user time (12th) and system time (13th).
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        const std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
        if (values.size() > 12 && std::stol(values[2]) == group) {
            found.push_back({values[0][0], std::stod(values[11]) + std::stod(values[12])});
        }
    }
    if (processes) {
        closedir(processes);
    }
    return found;
}

// CPU seconds used so far by the processes of a process group.
inline double GroupCpuSeconds(pid_t group)
{
    double ticks = 0;
    for (const ProcessStat& process : ProcessesInGroup(group)) {
        ticks += process.cpuTicks;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds used so far by this process, all its threads.
inline double OwnCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace NexluminaBootStrapper::Engine
