#pragma once

#include <sys/types.h>

#include <dirent.h>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// What /proc tells of one process.
struct ProcessStat {
    pid_t pid = 0;
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    // User and system time, in clock ticks.
    double cpuTicks = 0;
};

inline std::vector<ProcessStat> AllProcesses()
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
        if (values.size() > 12) {
            found.push_back({static_cast<pid_t>(std::atol(entry->d_name)), values[0][0],
                             static_cast<pid_t>(std::stol(values[1])), static_cast<pid_t>(std::stol(values[2])),
                             std::stod(values[11]) + std::stod(values[12])});
        }
    }
    if (processes) {
        closedir(processes);
    }
    return found;
}

inline std::vector<ProcessStat> ProcessesInGroup(pid_t group)
{
    std::vector<ProcessStat> found = AllProcesses();
    std::erase_if(found, [group](const ProcessStat& process) { return process.group != group; });
    return found;
}

// Whether every thread of the group's processes has stopped on a signal, or is ending: such a group
// writes nothing more, not even what a thread was writing when the signal came.
inline bool GroupStopped(pid_t group)
{
    bool stopped = true;
    for (const ProcessStat& process : ProcessesInGroup(group)) {
        const std::string tasks = "/proc/" + std::to_string(process.pid) + "/task/";
        DIR* threads = opendir(tasks.c_str());
        while (dirent* entry = stopped && threads ? readdir(threads) : nullptr) {
            std::ifstream stat(tasks + entry->d_name + "/stat");
            std::string line;
            // After the name: the state.
            if (entry->d_name[0] != '.' && std::getline(stat, line) && line.rfind(") ") != std::string::npos) {
                const char state = line[line.rfind(") ") + 2];
                stopped = state == 'T' || state == 'Z' || state == 'X';
            }
        }
        if (threads) {
            closedir(threads);
        }
    }
    return stopped;
}

// The children of this process that still run (zombies waiting to be reaped are not counted).
inline std::vector<pid_t> RunningChildren()
{
    std::vector<pid_t> children;
    for (const ProcessStat& process : AllProcesses()) {
        if (process.parent == getpid() && process.state != 'Z' && process.state != 'X') {
            children.push_back(process.pid);
        }
    }
    return children;
}

// The browser's renderer processes that still run; the zygote's children name their type in their
// command line, which it rewrites into one argument.
inline std::vector<pid_t> RendererProcesses(pid_t browserGroup)
{
    std::vector<pid_t> renderers;
    for (const ProcessStat& process : ProcessesInGroup(browserGroup)) {
        std::ifstream file("/proc/" + std::to_string(process.pid) + "/cmdline");
        const std::string commandLine{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (process.state != 'Z' && process.state != 'X' && commandLine.find("--type=renderer") != std::string::npos) {
            renderers.push_back(process.pid);
        }
    }
    return renderers;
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
