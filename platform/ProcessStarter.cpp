#include "platform/ProcessStarter.h"

#include "platform/EndSignals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

enum class Lookup { exactPath, searchPath };

struct Spawned {
    pid_t pid;
    std::shared_future<int> exitCode;
};

// outputFd, when not negative, becomes the child's standard output.
std::optional<Spawned> Spawn(const std::vector<std::string>& arguments, Lookup lookup, int outputFd)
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
    return Spawned{pid, Reap(pid)};
}

// Reads the child's output to its end. A request to end the program ends the child, whose end
// then brings the end of its output.
void ReadOutput(int fd, const Spawned& child, std::string& output)
{
    bool ending = false;
    char buffer[4096];
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {ending ? -1 : EndRequestDescriptor(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (waits[1].revents != 0) {
            ending = true;
            // A child reaped already may have left its number to another process.
            if (child.exitCode.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                ::kill(child.pid, SIGTERM);
            }
        }
        if (waits[0].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

class PosixProcessStarter final : public ProcessStarter {
public:
    std::optional<std::shared_future<int>> Start(const std::vector<std::string>& arguments) override
    {
        std::optional<Spawned> child = Spawn(arguments, Lookup::exactPath, -1);
        if (!child) {
            return std::nullopt;
        }
        return child->exitCode;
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
        const std::optional<Spawned> child = Spawn(arguments, Lookup::searchPath, writeEnd.Get());
        writeEnd.Close();
        if (!child) {
            return std::nullopt;
        }
        CapturedRun run;
        ReadOutput(readEnd.Get(), *child, run.output);
        run.exitCode = child->exitCode.get();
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
