#pragma once

#include "tests/support/HangLimit.h"
#include "tests/support/SyscallLatch.h"
#include "tests/support/ThreadCalls.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The calls that reach the file system by a name: every open, look, removal, move or change of a
// file or folder.
inline const std::vector<int> fileSystemCalls = {
    __NR_open,       __NR_openat,   __NR_openat2,   __NR_creat,    __NR_stat,      __NR_lstat,
    __NR_newfstatat, __NR_statx,    __NR_access,    __NR_faccessat, __NR_faccessat2, __NR_unlink,
    __NR_unlinkat,   __NR_rename,   __NR_renameat,  __NR_renameat2, __NR_mkdir,     __NR_mkdirat,
    __NR_rmdir,      __NR_truncate, __NR_chmod,     __NR_fchmodat, __NR_link,      __NR_linkat,
    __NR_symlink,    __NR_symlinkat, __NR_readlink, __NR_readlinkat};

// What the main thread's frames met.
struct FramesSeen {
    // The kernel offered the latch.
    bool armed = false;
    // They went on until their condition held.
    bool wentOn = false;
    // The file-system call a frame was held in.
    std::optional<int> call;
};

// The launcher's frames on a thread of their own until done says so, a millisecond apart; the
// latch, made with fileSystemCalls, holds that thread at any call that reaches the file system.
// The threads that the frames start share the latch's filter, so the latch must outlive them:
// it is made before what the frames drive. Once the frames have ended, or the hang limit has
// passed, the latch lets every call go on for good, and so does release, for what else holds a
// thread that a frame may wait for.
inline FramesSeen FramesOffTheFileSystem(SyscallLatch& latch, const std::function<void()>& frame,
                                         const std::function<bool()>& done,
                                         const std::function<void()>& release = [] {})
{
    FramesSeen seen;
    std::atomic<bool> givenUp{false};
    auto frames = std::async(std::launch::async, [&] {
        if (!latch.Arm()) {
            return false;
        }
        while (!done() && !givenUp.load()) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
    seen.wentOn = frames.wait_for(hangLimit) == std::future_status::ready;
    seen.call = latch.HeldCall();
    givenUp = true;
    latch.Open();
    release();
    seen.armed = frames.get();
    seen.wentOn = seen.wentOn && seen.armed;
    return seen;
}

// Starts, on a thread that arms the latch first, what starts the threads that a latch holding
// Holds::ThreadsItStarts is to hold; false, with nothing started, when the kernel offers no
// listener.
inline bool StartHeld(SyscallLatch& latch, const std::function<void()>& start)
{
    bool armed = false;
    std::thread([&] {
        armed = latch.Arm();
        if (armed) {
            start();
        }
    }).join();
    return armed;
}

// Waits until the thread of this process waits for the other's end, as a join does: blocked in a
// futex wait on the other's thread id, as its task's "syscall" file shows the call and its
// arguments. False when the hang limit passed first.
inline bool WaitUntilJoining(pid_t thread, pid_t joined)
{
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!IsJoining(thread, joined)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Stops the thread that the latch holds in a call, as the code under test stops it: stop, on a
// thread of its own, asks it to stop and waits for its end. Once that thread waits, and so has
// asked, the held thread's calls go on one at a time until stop has returned: how many of them
// there were, the held one included; nothing when the hang limit passed first. The latch lets
// every call go on afterwards.
inline std::optional<int> CallsAfterAStop(SyscallLatch& latch, const std::function<void()>& stop)
{
    const pid_t held = *latch.HeldThread();
    std::atomic<pid_t> stopper{0};
    auto stopping = std::async(std::launch::async, [&] {
        stopper = ::gettid();
        stop();
    });
    while (stopper.load() == 0) {
        std::this_thread::yield();
    }
    std::optional<int> released;
    if (WaitUntilJoining(stopper.load(), held)) {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        released = 0;
        while (stopping.wait_for(std::chrono::microseconds(100)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline) {
                released.reset();
                break;
            }
            if (latch.HeldCall()) {
                ++*released;
                latch.Release();
            }
        }
    }
    latch.Open();
    stopping.get();
    return released;
}

} // namespace NexluminaBootStrapper::Testing
