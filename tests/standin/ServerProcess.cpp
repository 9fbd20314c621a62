/*
 * Runs a program as a child with its standard input and output on pipes, and ties its life to the
 * object. The constructor makes both pipes, spawns the child with a merged environment and blocks
 * until one full line has come from its output. The write end of the child's input stays in the
 * object, and closing it is the first step of stopping. Stop ends and reaps the child, whether
 * called from the destructor or after a start line that failed to come.
 */
#include "tests/standin/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace NexluminaBootStrapper::Standin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long Stop waits after SIGTERM before it turns to SIGKILL.
constexpr auto stopTimeout = 2s;

[[noreturn]] void FailServer(const std::string& what)
{
    throw std::runtime_error("ServerProcess: " + what);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// A descriptor above the three standard ones: when the test runs without standard input,
// a pipe end could otherwise be 0 or 1 and be overwritten by the child's redirections.
UniqueFd AboveStandardDescriptors(int fd)
{
    UniqueFd owned(fd);
    if (fd > STDERR_FILENO)
        return owned;
    // Takes the lowest free descriptor from 3 up. Close-on-exec has to be asked for again, because
    // a plain duplicate would not have it.
    UniqueFd moved(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.IsOpen())
        FailServer(std::string("fcntl: ") + std::strerror(errno));
    return moved;
}

Pipe MakePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        FailServer(std::string("pipe2: ") + std::strerror(errno));
    UniqueFd read = AboveStandardDescriptors(fds[0]);
    return {std::move(read), AboveStandardDescriptors(fds[1])};
}

// "PATH=/bin" gives "PATH"; an entry without '=' is its own name, since find then returns npos.
std::string_view NameOf(std::string_view entry)
{
    return entry.substr(0, entry.find('='));
}

// The parent's environment with the given entries in place of those of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& replacements)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool replaced = false;
        for (const std::string& replacement : replacements)
            replaced = replaced || NameOf(*entry) == NameOf(replacement);
        if (!replaced)
            entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), replacements.begin(), replacements.end());
    return entries;
}

// The pointers lead into texts, which must stay alive and unchanged while they are in use. The
// null at the end marks where argv or envp stops.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t Spawn(std::vector<std::string> arguments, std::vector<std::string> environment, const Pipe& input,
            const Pipe& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on 0 and 1 survive the exec, while the pipe ends themselves, opened
    // close-on-exec, do not. So the child holds no spare write end of its own input and can see
    // that input end.
    posix_spawn_file_actions_adddup2(&actions, input.read.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write.Get(), STDOUT_FILENO);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    pid_t pid = -1;
    // The error number is the return value here, not errno.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        FailServer("cannot start " + arguments[0] + ": " + std::strerror(error));
    return pid;
}

// The first line, read within the deadline.
std::string ReadLine(int fd, Clock::time_point deadline)
{
    std::string line;
    for (;;) {
        // Rounded down to whole milliseconds, so with less than 1 ms left the time counts as up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            FailServer("no start line within the time limit; read so far: " + line);
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            FailServer(std::string("poll: ") + std::strerror(errno));
        // A timeout or an interrupting signal only leads back to the deadline check.
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t count = ::read(fd, &c, 1);
        if (count == 0)
            FailServer("the program ended before its start line; read so far: " + line);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            FailServer(std::string("read: ") + std::strerror(errno));
        }
        if (c == '\n')
            return line;
        line += c;
    }
}

// ECHILD counts as ended too: no such child is left to wait for, and Stop would otherwise poll
// until its deadline.
bool Reaped(pid_t pid)
{
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    return done == pid || (done < 0 && errno == ECHILD);
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                             std::chrono::milliseconds startTimeout)
{
    Pipe input = MakePipe();
    Pipe output = MakePipe();
    pid_ = Spawn(arguments, ChildEnvironment(environment), input, output);
    stdin_ = std::move(input.write);
    // Once the parent's copy is closed, the child's exit ends the pipe, and ReadLine can report
    // that at once instead of at the time limit.
    output.write.Reset();
    try {
        startLine_ = ReadLine(output.read.Get(), Clock::now() + startTimeout);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the child must be
        // ended here.
        Stop();
        throw;
    }
}

ServerProcess::~ServerProcess()
{
    Stop();
}

void ServerProcess::Stop()
{
    // Makes a second call harmless: kill with -1 would signal every process this user may signal.
    if (pid_ < 0)
        return;
    stdin_.Reset();
    ::kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + stopTimeout;
    while (!Reaped(pid_)) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
}

} // namespace NexluminaBootStrapper::Standin
