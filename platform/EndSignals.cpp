#include "platform/EndSignals.h"

#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Os {
namespace {

constexpr int endSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr double sleepSliceSeconds = 0.05;

// The handler touches nothing else: a lock-free flag and one write(2), both safe in a handler.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
constinit std::atomic<bool> requested{false};
// Set before the handler is installed; the pipe is written once and never read, so it stays readable.
constinit std::atomic<int> readEnd{-1};
constinit std::atomic<int> writeEnd{-1};

void OnEndSignal(int)
{
    const int interrupted = errno;
    if (!requested.exchange(true)) {
        const char byte = 0;
        static_cast<void>(::write(writeEnd.load(), &byte, 1));
    }
    errno = interrupted;
}

} // namespace

bool InstallEndSignalHandler()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    writeEnd.store(ends[1]);
    readEnd.store(ends[0]);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : endSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : endSignals) {
        struct sigaction started {};
        if (::sigaction(signal, nullptr, &started) != 0) {
            return false;
        }
        if (started.sa_handler != SIG_IGN && ::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

bool EndRequested()
{
    return requested.load();
}

int EndRequestDescriptor()
{
    return readEnd.load();
}

bool SleepUntilSecondsUnlessEndRequested(double deadline)
{
    // Without the handler no request can come: one sleep, as on any time source.
    if (readEnd.load() < 0) {
        CurrentTimeSource().SleepUntilSeconds(deadline);
        return true;
    }
    for (;;) {
        if (EndRequested()) {
            return false;
        }
        // Looked up for every slice: a source may be replaced while a thread sleeps.
        TimeSource& clock = CurrentTimeSource();
        const double now = clock.NowSeconds();
        if (now >= deadline) {
            return true;
        }
        clock.SleepUntilSeconds(std::min(deadline, now + sleepSliceSeconds));
    }
}

} // namespace NexluminaBootStrapper::Os
