#pragma once

#include "tests/support/HangLimit.h"
#include "tests/support/SyscallFilter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// Holds one thread in chosen system calls until the test lets each go on, as a file system under
// heavy writes may hold a rename or a delete: the kernel stops the thread at the call and asks the
// latch (a seccomp listener), so a test sees what the other threads can do meanwhile, without
// waiting for real time. Threads that the arming thread starts afterwards inherit the filter. Only
// the thread that arms the latch is held, and the calls of the threads it starts go on at once; or,
// for a thread that the code under test starts itself, the other way round: those threads are
// held, one at a time, and the arming thread's calls go on. Needs no privilege.
class SyscallLatch {
public:
    enum class Holds { ArmingThread, ThreadsItStarts };

    explicit SyscallLatch(std::vector<int> calls, Holds holds = Holds::ArmingThread)
        : calls_(std::move(calls)), holds_(holds), wakeUp_(::eventfd(0, EFD_CLOEXEC))
    {
        server_ = std::thread([this] { Serve(); });
    }
    ~SyscallLatch()
    {
        {
            const std::lock_guard hold(lock_);
            ending_ = true;
        }
        Wake();
        server_.join();
        // Calls of the filter that come later fail (ENOSYS): the thread and what it started should
        // be done with them by now.
        if (listener_ >= 0) {
            ::close(listener_);
        }
        ::close(wakeUp_);
    }
    SyscallLatch(const SyscallLatch&) = delete;
    SyscallLatch& operator=(const SyscallLatch&) = delete;

    // On the thread to hold, or that starts the threads to hold, once; false when the kernel
    // offers no listener (an old kernel, or a sandbox that refuses seccomp filters).
    bool Arm()
    {
        const int listener = InstallSyscallFilter(calls_, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                                                  wakeUp_);
        {
            const std::lock_guard hold(lock_);
            listener_ = listener;
            thread_ = static_cast<uint32_t>(::gettid());
        }
        Wake();
        return listener >= 0;
    }

    // Once the thread is held in a call; false when it made none within the hang limit.
    bool WaitUntilHeld()
    {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, hangLimit, [&] { return held_.has_value(); });
    }

    // The number of the call the thread is held in; nothing while it is not held.
    std::optional<int> HeldCall() const
    {
        const std::lock_guard hold(lock_);
        return held_ ? std::optional<int>(heldCall_) : std::nullopt;
    }

    // The id of the thread held in a call; nothing while none is held.
    std::optional<pid_t> HeldThread() const
    {
        const std::lock_guard hold(lock_);
        return held_ ? std::optional<pid_t>(heldThread_) : std::nullopt;
    }

    // The held call goes on, at once: nothing is held until the next call comes, which is held
    // again.
    void Release()
    {
        const std::lock_guard hold(lock_);
        if (held_) {
            GoOn(listener_, *held_);
            held_.reset();
        }
    }

    // The held call goes on, and so does every later one.
    void Open()
    {
        {
            const std::lock_guard hold(lock_);
            open_ = true;
        }
        Wake();
    }

private:
    void Wake()
    {
        const uint64_t one = 1;
        static_cast<void>(::write(wakeUp_, &one, sizeof one));
    }

    static void GoOn(int listener, uint64_t id)
    {
        seccomp_notif_resp response{};
        response.id = id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        // A call that was interrupted meanwhile has nobody waiting for the answer.
        static_cast<void>(::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response));
    }

    void Serve()
    {
        for (;;) {
            int listener = -1;
            {
                std::unique_lock hold(lock_);
                if (open_ && held_) {
                    GoOn(listener_, *held_);
                    held_.reset();
                }
                if (ending_) {
                    if (held_) {
                        GoOn(listener_, *held_);
                    }
                    return;
                }
                listener = listener_;
            }
            pollfd waits[] = {{wakeUp_, POLLIN, 0}, {listener, POLLIN, 0}};
            ::poll(waits, listener >= 0 ? 2 : 1, -1);
            if ((waits[0].revents & POLLIN) != 0) {
                uint64_t count = 0;
                static_cast<void>(::read(wakeUp_, &count, sizeof count));
            }
            if (listener < 0 || (waits[1].revents & POLLIN) == 0) {
                continue;
            }
            seccomp_notif call{};
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
                continue;
            }
            const std::lock_guard hold(lock_);
            const bool armingThread = call.pid == thread_;
            if (armingThread != (holds_ == Holds::ArmingThread) || held_ || open_) {
                GoOn(listener, call.id);
                continue;
            }
            held_ = call.id;
            heldCall_ = call.data.nr;
            heldThread_ = static_cast<pid_t>(call.pid);
            changed_.notify_all();
        }
    }

    const std::vector<int> calls_;
    const Holds holds_;
    const int wakeUp_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int listener_ = -1;
    // The armed thread, as the kernel names it in a call.
    uint32_t thread_ = 0;
    std::optional<uint64_t> held_;
    int heldCall_ = 0;
    pid_t heldThread_ = 0;
    bool open_ = false;
    bool ending_ = false;
    std::thread server_;
};

} // namespace NexluminaBootStrapper::Testing
