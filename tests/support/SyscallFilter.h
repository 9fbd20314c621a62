#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// A seccomp filter for the calling thread and every thread and process it starts afterwards, for
// good: each of the calls meets the action, every other call goes on, and so does a write to
// freeWrites when it is given (a latch's own wake-up). Needs no privilege. Gives what seccomp(2)
// gives: the listener's descriptor with SECCOMP_FILTER_FLAG_NEW_LISTENER, else 0; -1 when the
// kernel or a sandbox refuses the filter.
inline int InstallSyscallFilter(const std::vector<int>& calls, uint32_t action, unsigned flags = 0,
                                int freeWrites = -1)
{
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (freeWrites >= 0) {
        program.insert(program.end(), {
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(freeWrites), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        });
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A match jumps over the other tests and the allowing return to the action's.
        const auto skip = static_cast<uint8_t>(calls.size() - i);
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(calls[i]), skip, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter));
}

// The calls return 0 from now on without being made, as a flush does on a disk that has nothing
// left to write. False when the filter could not be installed.
inline bool AnswerSyscallsAtOnce(const std::vector<int>& calls)
{
    return InstallSyscallFilter(calls, SECCOMP_RET_ERRNO) >= 0;
}

// The calls fail with the error from now on, as they do under an older kernel or a sandbox's
// filter. False when the filter could not be installed.
inline bool RefuseSyscalls(const std::vector<int>& calls, int error)
{
    return InstallSyscallFilter(calls, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)) >= 0;
}

} // namespace NexluminaBootStrapper::Testing
