#include "tests/standin/StandinProcess.h"

#include "tests/standin/LoopbackHttp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace NexluminaBootStrapper::Standin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* python = NX_STANDIN_PYTHON;
constexpr const char* packageFolder = NX_STANDIN_DIR;
constexpr auto startTimeout = 10s;
constexpr auto controlTimeout = 5s;
constexpr auto stopTimeout = 2s;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("StandinProcess: " + what);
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
    UniqueFd moved(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.IsOpen())
        Fail(std::string("fcntl: ") + std::strerror(errno));
    return moved;
}

Pipe MakePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        Fail(std::string("pipe2: ") + std::strerror(errno));
    UniqueFd read = AboveStandardDescriptors(fds[0]);
    return {std::move(read), AboveStandardDescriptors(fds[1])};
}

// The parent's environment with PYTHONPATH pointing at the stand-in's package.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("PYTHONPATH="))
            entries.emplace_back(*entry);
    }
    entries.push_back(std::string("PYTHONPATH=") + packageFolder);
    return entries;
}

pid_t Spawn(const Pipe& input, const Pipe& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write.Get(), STDOUT_FILENO);

    std::vector<std::string> arguments{python, "-B", "-m", "standin", "--watch-stdin"};
    std::vector<std::string> environment = ChildEnvironment();
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, python, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail(std::string("cannot start ") + python + ": " + std::strerror(error));
    return pid;
}

// The start line, {"port": N}, read within the deadline.
std::string ReadLine(int fd, Clock::time_point deadline)
{
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            Fail("no start line within the time limit; read so far: " + line);
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            Fail(std::string("poll: ") + std::strerror(errno));
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t count = ::read(fd, &c, 1);
        if (count == 0)
            Fail("the stand-in ended before its start line; read so far: " + line);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            Fail(std::string("read: ") + std::strerror(errno));
        }
        if (c == '\n')
            return line;
        line += c;
    }
}

uint16_t ParsePort(const std::string& line)
{
    constexpr std::string_view key = "\"port\":";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        Fail("the start line has no port: " + line);
    size_t begin = at + key.size();
    while (begin < line.size() && line[begin] == ' ')
        ++begin;
    unsigned port = 0;
    const auto [end, error] = std::from_chars(line.data() + begin, line.data() + line.size(), port);
    if (error != std::errc() || port == 0 || port > 65535)
        Fail("the start line has no valid port: " + line);
    return static_cast<uint16_t>(port);
}

bool Reaped(pid_t pid)
{
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    return done == pid || (done < 0 && errno == ECHILD);
}

} // namespace

StandinProcess::StandinProcess()
{
    Pipe input = MakePipe();
    Pipe output = MakePipe();
    pid_ = Spawn(input, output);
    stdin_ = std::move(input.write);
    output.write.Reset();
    try {
        ReadPort(output.read.Get());
    } catch (...) {
        Stop();
        throw;
    }
}

StandinProcess::~StandinProcess()
{
    Stop();
}

void StandinProcess::ReadPort(int startLine)
{
    port_ = ParsePort(ReadLine(startLine, Clock::now() + startTimeout));
}

void StandinProcess::Stop()
{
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

std::string StandinProcess::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string StandinProcess::Control(std::string_view method, std::string_view controlPath,
                                    std::string_view body) const
{
    const std::string target = "/_standin/" + std::string(controlPath);
    const LoopbackHttpReply reply = LoopbackHttpExchange(port_, method, target, body, controlTimeout);
    if (reply.status != 200)
        Fail(std::string(method) + " " + target + " gave " + std::to_string(reply.status) + ": " + reply.body);
    return reply.body;
}

std::string StandinProcess::Get(std::string_view controlPath) const
{
    return Control("GET", controlPath, {});
}

std::string StandinProcess::Post(std::string_view controlPath, std::string_view json) const
{
    return Control("POST", controlPath, json);
}

int StandinProcess::RequestCount() const
{
    const std::string text = Get("requests/count");
    int count = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), count).ec != std::errc())
        Fail("requests/count gave " + text);
    return count;
}

std::string StandinProcess::RequestField(int index, std::string_view field) const
{
    return Get("requests/" + std::to_string(index) + "/" + std::string(field));
}

} // namespace NexluminaBootStrapper::Standin
