#include "platform/ProcessStarter.h"

#include "platform/Clock.h"
#include "platform/EndSignals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

// One waiting thread per child: it collects exactly that child, so no zombie stays behind and no
// other part of the program loses a child of its own to a wait for any child.
std::shared_future<int> Reap(pid_t pid)
{
    std::promise<int> exit;
    std::shared_future<int> exitCode = exit.get_future().share();
    std::thread([pid, exit = std::move(exit)]() mutable {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                exit.set_value(-1);
                return;
            }
        }
        exit.set_value(ExitCode(status));
    }).detach();
    return exitCode;
}

// Straight to the kernel: the C library here declares its pidfd calls without C linkage.
int OpenPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void SendSignal(int pidfd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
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

// Reads a child's output until the child has ended and its output is closed, and ends the child
// when the program is asked to end. The child is known by its pidfd, which names that very
// process as long as it is open: once the child is reaped a signal sent through it goes nowhere,
// never to a process that took over the number. The pidfd is readable from the child's end on.
class OutputReader {
public:
    OutputReader(int output, int process) : output_(output), process_(process) {}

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
                           {exited_ ? -1 : process_, POLLIN, 0},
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
            SendSignal(process_, signal);
        }
    }

    const int output_;
    const int process_;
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
        // Opened before the reaper starts, while the number can only be the child's.
        const Descriptor process(OpenPidfd(*pid));
        if (process.Get() < 0) {
            // A child that could not be ended on request is not run; unreaped, the number is still
            // its own.
            ::kill(*pid, SIGKILL);
            Reap(*pid);
            return std::nullopt;
        }
        const std::shared_future<int> exitCode = Reap(*pid);
        CapturedRun run;
        run.output = OutputReader(readEnd.Get(), process.Get()).ReadToEnd();
        run.exitCode = exitCode.get();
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
