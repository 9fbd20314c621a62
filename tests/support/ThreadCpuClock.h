#pragma once

#include <time.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Testing {

// The CPU seconds that the calling thread has used so far. A test that checks that some work ends in
// little time bounds this, not the time on the wall: other work on the machine does not change it.
inline double CallingThreadCpuSeconds()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The CPU seconds that every thread of this process has used so far: what a wait for another
// thread's work costs, whatever else the machine does.
inline double ProcessCpuSeconds()
{
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The CPU seconds that a thread of this process has used so far, to the nanosecond, from its CPU
// clock: the clock id that pthread_getcpuclockid gives, made from the thread's id. (The "stat"
// counts of the task folder go by whole clock ticks and charge a thread that wakes briefly a tick
// now and then.)
inline std::optional<double> TaskCpuSeconds(const std::filesystem::path& task)
{
    const auto threadId = static_cast<unsigned>(std::stoul(task.filename().string()));
    constexpr unsigned perThreadScheduledTime = 6;
    timespec used{};
    if (::clock_gettime(static_cast<clockid_t>((~threadId << 3) | perThreadScheduledTime), &used) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The task folder of the thread of this process with that name; nothing when no thread bears it.
inline std::optional<std::filesystem::path> NamedTask(std::string_view name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) {
            return task.path();
        }
    }
    return std::nullopt;
}

// The CPU seconds that the thread of this process with that name has used so far; nothing when no
// thread bears the name.
inline std::optional<double> ThreadCpuSeconds(std::string_view name)
{
    const std::optional<std::filesystem::path> task = NamedTask(name);
    return task ? TaskCpuSeconds(*task) : std::nullopt;
}

// How often the named thread has gone to sleep of its own accord so far (its voluntary context
// switches): a thread that waits for its work wakes a few times a second, one that polls hundreds.
// Unlike CPU time, a busy machine does not raise it.
inline std::optional<long> ThreadSleeps(std::string_view name)
{
    const std::optional<std::filesystem::path> task = NamedTask(name);
    if (!task) {
        return std::nullopt;
    }
    std::ifstream status(*task / "status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key)) {
            return std::stol(line.substr(key.size()));
        }
    }
    return std::nullopt;
}

} // namespace NexluminaBootStrapper::Testing
