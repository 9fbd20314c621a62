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

// The CPU seconds that the thread of this process with that name has used so far; nothing when no
// thread bears the name.
inline std::optional<double> ThreadCpuSeconds(std::string_view name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) {
            return TaskCpuSeconds(task.path());
        }
    }
    return std::nullopt;
}

} // namespace NexluminaBootStrapper::Testing
