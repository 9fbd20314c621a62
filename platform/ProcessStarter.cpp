#include "platform/ProcessStarter.h"

#include "platform/Clock.h"
#include "platform/EndSignals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace NexluminaBootStrapper::Os {
namespace {

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The child starts with no blocked signals and SIGPIPE at its default, whatever this process set.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes_);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Collects the child once it has ended; -1 when it is not this process's to collect.
int Collect(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return ExitCode(status);
}

// One waiting thread per child: it collects exactly that child, so no zombie stays behind and no
// other part of the program loses a child of its own to a wait for any child.
std::shared_future<int> Reap(pid_t pid)
{
    std::promise<int> exit;
    std::shared_future<int> exitCode = exit.get_future().share();
    std::thread([pid, exit = std::move(exit)]() mutable { exit.set_value(Collect(pid)); }).detach();
    return exitCode;
}

enum class Lookup { exactPath, searchPath };

// outputFd, when not negative, becomes the child's standard output. Gives the child's number; the
// child is not reaped yet.
std::optional<pid_t> Spawn(const std::vector<std::string>& arguments, Lookup lookup, int outputFd)
{
    if (arguments.empty()) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnFileActions actions;
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(actions.Get(), outputFd, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
    const SpawnAttributes attributes;

    pid_t pid = 0;
    const auto spawn = lookup == Lookup::exactPath ? posix_spawn : posix_spawnp;
    if (spawn(&pid, argv[0], actions.Get(), attributes.Get(), argv.data(), environ) != 0) {
        return std::nullopt;
    }
    return pid;
}

// A child whose run is watched to its end: a descriptor readable from the child's end on, a
// signal that reaches that child and never a process that took over its number, and its exit code.
class WatchedChild {
public:
    WatchedChild() = default;
    virtual ~WatchedChild() = default;
    WatchedChild(const WatchedChild&) = delete;
    WatchedChild& operator=(const WatchedChild&) = delete;

    virtual int EndDescriptor() const = 0;
    virtual void Signal(int signal) = 0;
    // Once the child has ended.
    virtual int CollectedExitCode() = 0;
};

// Known by its pidfd, which names that very process as long as it is open: once the child is
// reaped a signal sent through it goes nowhere. The pidfd is readable from the child's end on.
// Its calls go straight to the kernel: the C library here declares them without C linkage.
class ChildByPidfd final : public WatchedChild {
public:
    // The pidfd is opened before the reaper starts, while the number can only be the child's.
    ChildByPidfd(pid_t pid, int pidfd) : pidfd_(pidfd), exitCode_(Reap(pid)) {}

    int EndDescriptor() const override { return pidfd_.Get(); }
    void Signal(int signal) override { ::syscall(SYS_pidfd_send_signal, pidfd_.Get(), signal, nullptr, 0); }
    int CollectedExitCode() override { return exitCode_.get(); }

private:
    const Descriptor pidfd_;
    const std::shared_future<int> exitCode_;
};

// Known by its number, where the system gives no pidfd (an older kernel, or a filter that refuses
// the call). The number stays the child's until the child is reaped, so its reaper waits for the
// end without collecting it, and then collects it under the lock that every signal takes: a
// signal goes out by number only while the child is not reaped.
class ChildByNumber final : public WatchedChild {
public:
    ChildByNumber(pid_t pid, int endNotice) : pid_(pid), ended_(endNotice), reaper_([this] { ReapOnceEnded(); }) {}
    ~ChildByNumber() override { WaitForReaper(); }

    int EndDescriptor() const override { return ended_.Get(); }
    void Signal(int signal) override
    {
        const std::lock_guard hold(lock_);
        if (!reaped_) {
            ::kill(pid_, signal);
        }
    }
    int CollectedExitCode() override
    {
        WaitForReaper();
        return exitCode_;
    }

private:
    void WaitForReaper()
    {
        if (reaper_.joinable()) {
            reaper_.join();
        }
    }

    void ReapOnceEnded()
    {
        siginfo_t ended{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        const std::lock_guard hold(lock_);
        exitCode_ = Collect(pid_);
        reaped_ = true;
        // Told before the lock is let go, so a signal that finds the child reaped finds its end
        // readable too.
        const uint64_t one = 1;
        static_cast<void>(::write(ended_.Get(), &one, sizeof one));
    }

    const pid_t pid_;
    const Descriptor ended_;
    std::mutex lock_;
    // Written under lock_; the exit code is read once the reaper has ended.
    bool reaped_ = false;
    int exitCode_ = -1;
    // Last: the reaper reads everything above.
    std::thread reaper_;
};

// The child's pidfd where the system gives one, else its number with its reaping held. Null when
// neither can be had; the child is not reaped yet then.
std::unique_ptr<WatchedChild> Watch(pid_t pid)
{
    // Opened before anything reaps the child, while the number can only be its own.
    const auto pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        return std::make_unique<ChildByPidfd>(pid, pidfd);
    }
    const int endNotice = ::eventfd(0, EFD_CLOEXEC);
    if (endNotice < 0) {
        return nullptr;
    }
    return std::make_unique<ChildByNumber>(pid, endNotice);
}

// Reads a child's output until the child has ended and its output is closed, and ends the child
// when the program is asked to end.
class OutputReader {
public:
    OutputReader(int output, WatchedChild& child) : output_(output), child_(child) {}

    std::string ReadToEnd()
    {
        while (!Done()) {
            if (ending_ && !killed_) {
                GiveTimeToEnd();
            } else {
                Wait(-1);
            }
        }
        return std::move(text_);
    }

private:
    static constexpr double endSliceSeconds = 0.05;

    // After an end request the output is not waited for: a process the child left behind may
    // hold it for as long as it likes.
    bool Done() const { return exited_ && (!outputOpen_ || ending_); }

    // One look while the child has its time to end. The waits go through the installed clock, so
    // that time passes on the clock the deadline is read from, also while output keeps coming
    // (a yield lets time pass on every clock).
    void GiveTimeToEnd()
    {
        const bool happened = Wait(0);
        if (Done()) {
            return;
        }
        TimeSource& clock = CurrentTimeSource();
        const double now = clock.NowSeconds();
        if (now >= killAt_) {
            Signal(SIGKILL);
            killed_ = true;
        } else if (happened) {
            clock.SleepMilliseconds(0);
        } else {
            clock.SleepUntilSeconds(std::min(killAt_, now + endSliceSeconds));
        }
    }

    // True when something happened.
    bool Wait(int timeoutMilliseconds)
    {
        pollfd waits[3] = {{outputOpen_ ? output_ : -1, POLLIN, 0},
                           {exited_ ? -1 : child_.EndDescriptor(), POLLIN, 0},
                           {ending_ ? -1 : EndRequestDescriptor(), POLLIN, 0}};
        const int ready = ::poll(waits, 3, timeoutMilliseconds);
        if (ready < 0) {
            if (errno != EINTR) {
                // Nothing can be watched: the child is ended, and the wait for its exit code is the
                // last wait of the call.
                Signal(SIGKILL);
                exited_ = ending_ = true;
            }
            return true;
        }
        if (waits[0].revents != 0) {
            Read();
        }
        if (waits[1].revents != 0) {
            exited_ = true;
        }
        if (waits[2].revents != 0) {
            ending_ = true;
            killAt_ = CurrentTimeSource().NowSeconds() + secondsToEndBeforeKill;
            Signal(SIGTERM);
        }
        return ready > 0;
    }

    void Read()
    {
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0) {
            text_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            outputOpen_ = false;
        }
    }

    void Signal(int signal) const
    {
        if (!exited_) {
            child_.Signal(signal);
        }
    }

    const int output_;
    WatchedChild& child_;
    std::string text_;
    bool outputOpen_ = true;
    bool exited_ = false;
    bool ending_ = false;
    bool killed_ = false;
    double killAt_ = 0;
};

class PosixProcessStarter final : public ProcessStarter {
public:
    std::optional<std::shared_future<int>> Start(const std::vector<std::string>& arguments) override
    {
        const std::optional<pid_t> pid = Spawn(arguments, Lookup::exactPath, -1);
        if (!pid) {
            return std::nullopt;
        }
        return Reap(*pid);
    }

    std::optional<CapturedRun> RunCapturingOutput(const std::vector<std::string>& arguments) override
    {
        if (EndRequested()) {
            return std::nullopt;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        Descriptor readEnd(ends[0]);
        Descriptor writeEnd(ends[1]);
        const std::optional<pid_t> pid = Spawn(arguments, Lookup::searchPath, writeEnd.Get());
        writeEnd.Close();
        if (!pid) {
            return std::nullopt;
        }
        const std::unique_ptr<WatchedChild> child = Watch(*pid);
        if (!child) {
            // A child that could not be ended on request is not run; unreaped, the number is still
            // its own.
            ::kill(*pid, SIGKILL);
            Reap(*pid);
            return std::nullopt;
        }
        CapturedRun run;
        run.output = OutputReader(readEnd.Get(), *child).ReadToEnd();
        run.exitCode = child->CollectedExitCode();
        return run;
    }
};

constinit NeverDestroyed<PosixProcessStarter> posixStarter;
constinit InstalledService<ProcessStarter> installedStarter{posixStarter.value};

} // namespace

ProcessStarter& CurrentProcessStarter()
{
    return installedStarter.Get();
}

ProcessStarter* ExchangeProcessStarter(ProcessStarter* starter)
{
    return installedStarter.Exchange(starter);
}

} // namespace NexluminaBootStrapper::Os
