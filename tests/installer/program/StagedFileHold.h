#pragma once

#include "tests/support/PeerHold.h"
#include "tests/support/SyscallFilter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// Stops the install where a staged file stands with content: every thread that the arming thread
// starts is stopped by the kernel at each call that writes, moves or removes a file, and asked
// about here; once the staged file is there and not empty, no such call goes on any more, and the
// program comes to the test's peer hold, where the test kills it. So the kill lands while the
// staged file is there, however fast or slow the install runs. Needs no privilege.
class StagedFileHold {
public:
    StagedFileHold(std::filesystem::path staged, std::filesystem::path hold)
        : staged_(std::move(staged)), hold_(std::move(hold)), wakeUp_(::eventfd(0, EFD_CLOEXEC))
    {
        server_ = std::thread([this] { Serve(); });
    }
    // Only ever reached when the staged file never came: once it came, the install does not end.
    ~StagedFileHold()
    {
        ending_ = true;
        WakeUp();
        server_.join();
        ::close(wakeUp_);
    }
    StagedFileHold(const StagedFileHold&) = delete;
    StagedFileHold& operator=(const StagedFileHold&) = delete;

    // On the thread that starts the install's threads, before it starts them; false when the
    // kernel offers no listener.
    bool Arm()
    {
        arming_ = static_cast<uint32_t>(::gettid());
        listener_ = InstallSyscallFilter(changingCalls, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                                         wakeUp_);
        WakeUp();
        return listener_ >= 0;
    }

private:
    inline static const std::vector<int> changingCalls = {
        __NR_write,  __NR_pwrite64,  __NR_writev,    __NR_pwritev,   __NR_pwritev2, __NR_rename,
        __NR_renameat, __NR_renameat2, __NR_unlink,  __NR_unlinkat,  __NR_ftruncate, __NR_truncate,
        __NR_fallocate, __NR_copy_file_range, __NR_sendfile, __NR_link, __NR_linkat};

    bool Staged() const
    {
        struct stat status {};
        return ::stat(staged_.c_str(), &status) == 0 && status.st_size > 0;
    }

    void WakeUp() const
    {
        const uint64_t one = 1;
        static_cast<void>(::write(wakeUp_, &one, sizeof one));
    }

    void Serve()
    {
        while (!ending_.load()) {
            const int listener = listener_.load();
            pollfd waits[] = {{wakeUp_, POLLIN, 0}, {listener, POLLIN, 0}};
            ::poll(waits, listener >= 0 ? 2 : 1, -1);
            if ((waits[0].revents & POLLIN) != 0) {
                uint64_t count = 0;
                static_cast<void>(::read(wakeUp_, &count, sizeof count));
                continue;
            }
            seccomp_notif call{};
            if (listener < 0 || ::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
                continue;
            }
            const bool installThread = call.pid != arming_.load();
            if (installThread && !holding_ && Staged()) {
                holding_ = true;
                // Left open: the test sees the program held until it kills it.
                static_cast<void>(PeerHold::Arrive(hold_));
            }
            if (installThread && holding_) {
                continue;
            }
            seccomp_notif_resp response{};
            response.id = call.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            static_cast<void>(::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response));
        }
    }

    const std::filesystem::path staged_;
    const std::filesystem::path hold_;
    const int wakeUp_;
    std::atomic<int> listener_{-1};
    std::atomic<uint32_t> arming_{0};
    std::atomic<bool> ending_{false};
    bool holding_ = false;
    std::thread server_;
};

} // namespace NexluminaBootStrapper::Testing
