#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>

namespace NexluminaBootStrapper::Testing {

// The system call that a thread of this process is blocked in, as its task's "syscall" file
// shows it: the call's number and its first arguments.
struct BlockedCall {
    long number = -1;
    std::array<unsigned long long, 3> arguments{};
};

// Nothing while the thread runs, outside any call, or is gone.
inline std::optional<BlockedCall> BlockedCallOf(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    BlockedCall call;
    std::string number;
    if (!(file >> number) || number == "running" || number == "-1") {
        return std::nullopt;
    }
    call.number = std::stol(number);
    for (unsigned long long& argument : call.arguments) {
        std::string text;
        if (!(file >> text)) {
            return std::nullopt;
        }
        argument = std::stoull(text, nullptr, 16);
    }
    return call;
}

// The thread waits in the kernel for a lock, a condition or another thread's end: a futex wait.
inline bool WaitsInAFutex(pid_t thread)
{
    const std::optional<BlockedCall> call = BlockedCallOf(thread);
    return call && call->number == __NR_futex;
}

// The thread waits for the other's end, as a join does: a futex wait on the other's thread id.
inline bool IsJoining(pid_t thread, pid_t joined)
{
    const std::optional<BlockedCall> call = BlockedCallOf(thread);
    return call && call->number == __NR_futex && call->arguments[2] == static_cast<unsigned long long>(joined);
}

} // namespace NexluminaBootStrapper::Testing
