#pragma once

#include "tests/support/SyscallFilter.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The calls that name, open, replace, remove or sync files, in the order the threads of one piece
// of work make them: the thread that arms the trace and every thread it starts afterwards (a
// seccomp listener that records each call and lets it go on). Paths are as the system takes them;
// a call on a descriptor names what the descriptor is open on. Needs no privilege; Arm says when
// the kernel offers no listener.
class SyscallTrace {
public:
    struct Call {
        int number = 0;
        // The name, or what the descriptor names.
        std::string path;
        // A rename's new name.
        std::string to;
        // The flags of an open.
        int flags = 0;

        bool IsRename() const { return number == __NR_rename || number == __NR_renameat || number == __NR_renameat2; }
        bool IsOpenForWriting() const
        {
            const bool open = number == __NR_open || number == __NR_openat || number == __NR_creat;
            return open && (number == __NR_creat || (flags & O_ACCMODE) != O_RDONLY);
        }
        bool IsSync() const { return number == __NR_fsync || number == __NR_fdatasync || number == __NR_syncfs; }
    };

    SyscallTrace() : state_(std::make_shared<State>()) { std::thread([state = state_] { Serve(*state); }).detach(); }
    // Records nothing more. The threads the trace follows may outlive it (a process-wide worker
    // started under it): its listener goes on letting their calls through until the process ends.
    ~SyscallTrace()
    {
        const std::lock_guard hold(state_->lock);
        state_->recording = false;
    }
    SyscallTrace(const SyscallTrace&) = delete;
    SyscallTrace& operator=(const SyscallTrace&) = delete;

    // On the thread to trace, once; false when the kernel offers no listener.
    bool Arm()
    {
        const int listener = InstallSyscallFilter(tracedCalls, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                                                  state_->wakeUp);
        const std::lock_guard hold(state_->lock);
        state_->listener = listener;
        const uint64_t one = 1;
        static_cast<void>(::write(state_->wakeUp, &one, sizeof one));
        return listener >= 0;
    }

    std::vector<Call> Calls() const
    {
        const std::lock_guard hold(state_->lock);
        return state_->calls;
    }

private:
    struct State {
        std::mutex lock;
        int listener = -1;
        const int wakeUp = ::eventfd(0, EFD_CLOEXEC);
        bool recording = true;
        std::vector<Call> calls;
    };

    static inline const std::vector<int> tracedCalls = {
        __NR_open,   __NR_openat,   __NR_creat,     __NR_rename, __NR_renameat,  __NR_renameat2, __NR_unlink,
        __NR_unlinkat, __NR_fsync,  __NR_fdatasync, __NR_syncfs, __NR_ftruncate, __NR_truncate};

    // A path argument as the thread, held in its call, passed it; relative to the working folder
    // when it is not absolute.
    static std::string PathAt(uint64_t address)
    {
        const auto* text = reinterpret_cast<const char*>(address);
        std::string path(text, ::strnlen(text, PATH_MAX));
        if (!path.starts_with('/')) {
            char folder[PATH_MAX] = {};
            path = std::string(::getcwd(folder, sizeof folder) != nullptr ? folder : "") + "/" + path;
        }
        return path;
    }

    // What the descriptor is open on; the threads share the process's descriptors.
    static std::string DescriptorPath(uint64_t descriptor)
    {
        char path[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(static_cast<int>(descriptor));
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
        return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    }

    static Call Decode(const seccomp_data& data)
    {
        const auto* args = data.args;
        Call call{data.nr, {}, {}, 0};
        switch (data.nr) {
        case __NR_open:
            call.path = PathAt(args[0]);
            call.flags = static_cast<int>(args[1]);
            break;
        case __NR_openat:
            call.path = PathAt(args[1]);
            call.flags = static_cast<int>(args[2]);
            break;
        case __NR_creat:
        case __NR_unlink:
        case __NR_truncate:
            call.path = PathAt(args[0]);
            break;
        case __NR_unlinkat:
            call.path = PathAt(args[1]);
            break;
        case __NR_rename:
            call.path = PathAt(args[0]);
            call.to = PathAt(args[1]);
            break;
        case __NR_renameat:
        case __NR_renameat2:
            call.path = PathAt(args[1]);
            call.to = PathAt(args[3]);
            break;
        default:
            call.path = DescriptorPath(args[0]);
            break;
        }
        return call;
    }

    static void Serve(State& state)
    {
        for (;;) {
            int listener = -1;
            {
                const std::lock_guard hold(state.lock);
                listener = state.listener;
            }
            pollfd waits[] = {{state.wakeUp, POLLIN, 0}, {listener, POLLIN, 0}};
            ::poll(waits, listener >= 0 ? 2 : 1, -1);
            if ((waits[0].revents & POLLIN) != 0) {
                uint64_t count = 0;
                static_cast<void>(::read(state.wakeUp, &count, sizeof count));
            }
            if (listener < 0 || (waits[1].revents & POLLIN) == 0) {
                continue;
            }
            seccomp_notif notice{};
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notice) != 0) {
                continue;
            }
            {
                // Read while the thread is held in the call: its arguments stay as they are.
                const std::lock_guard hold(state.lock);
                if (state.recording) {
                    state.calls.push_back(Decode(notice.data));
                }
            }
            seccomp_notif_resp response{};
            response.id = notice.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            static_cast<void>(::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response));
        }
    }

    std::shared_ptr<State> state_;
};

// A traced call with its names relative to a folder ("." for the folder itself, "" for what lies
// outside it).
struct FolderStep {
    SyscallTrace::Call call;
    std::string path;
    std::string to;
};

// The calls that name something below the folder, in their order.
inline std::vector<FolderStep> StepsBelow(const std::filesystem::path& folder,
                                          const std::vector<SyscallTrace::Call>& calls)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::weakly_canonical(folder);
    const auto relative = [&root](const std::string& path) -> std::string {
        if (path.empty()) {
            return "";
        }
        const fs::path below = fs::weakly_canonical(path).lexically_relative(root);
        return below.empty() || *below.begin() == ".." ? "" : below.generic_string();
    };
    std::vector<FolderStep> steps;
    for (const SyscallTrace::Call& call : calls) {
        FolderStep step{call, relative(call.path), relative(call.to)};
        if (!step.path.empty() || !step.to.empty()) {
            steps.push_back(std::move(step));
        }
    }
    return steps;
}

} // namespace NexluminaBootStrapper::Testing
