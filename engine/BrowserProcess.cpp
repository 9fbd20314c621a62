/*
 * Starts the browser with its pipes and profile folder, watches for its exit, and ends it with its
 * process group. Start makes everything the child needs, spawns it, closes the child's pipe ends
 * on our side and hands the rest to the object. HasExited and WaitForExit only look, leaving the
 * child unreaped; End kills the group, reaps the browser and keeps the status that HowItEnded
 * reads. The destructor calls End itself, so an explicit call is needed only to learn how the
 * browser ended.
 */
#include "engine/BrowserProcess.h"

#include "base/DebugLog.h"
#include "engine/BrowserProfileFolder.h"
#include "engine/BrowserStderr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace NexluminaBootStrapper::Engine {
namespace {

// These must stay the highest numbers the child is given: our own pipe ends are moved above them,
// and the child closes everything above them before it runs the browser.
constexpr int kBrowserInput = 3;
constexpr int kBrowserOutput = 4;
constexpr int kPipeBytes = 1 << 20;
// Neither the desktop session's bus nor the system's: the browser of an off-screen engine has no use
// for their services, and an address that names no bus keeps it from looking for one.
constexpr std::string_view kBusVariables[] = {"DBUS_SESSION_BUS_ADDRESS=", "DBUS_SYSTEM_BUS_ADDRESS="};
constexpr std::string_view kNoBus = "disabled:";

// Moves a descriptor above the ones the child is given, so that no action of the spawn lands on it.
int MoveAbove(int fd, int lowest)
{
    if (fd >= lowest) {
        return fd;
    }
    // The old descriptor is closed even when the copy fails, so the caller has only the result to
    // look after, -1 on failure.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    close(fd);
    return moved;
}

void CloseAll(std::initializer_list<int> fds)
{
    for (const int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// A pipe whose ends are closed on exec and lie above the child's descriptors.
bool MakePipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    ends[0] = MoveAbove(ends[0], kBrowserOutput + 1);
    ends[1] = MoveAbove(ends[1], kBrowserOutput + 1);
    if (ends[0] < 0 || ends[1] < 0) {
        CloseAll({ends[0], ends[1]});
        return false;
    }
    return true;
}

// Frames are large; a roomy pipe lets the browser hand one over without waiting for us.
bool MakeProtocolPipe(int ends[2])
{
    if (!MakePipe(ends)) {
        return false;
    }
    // The size belongs to the pipe, so setting it through one end is enough. The result is not
    // looked at: a refused size leaves a smaller pipe that works all the same.
    fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
    return true;
}

// Ours, with both bus addresses naming no bus.
std::vector<std::string> BrowserEnvironment()
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        // The names end in '=', so a longer variable that merely begins alike is kept. The
        // inherited entries are left out so that each name appears once, with the value added
        // below.
        if (std::none_of(std::begin(kBusVariables), std::end(kBusVariables),
                         [&variable](std::string_view name) { return variable.starts_with(name); })) {
            variables.emplace_back(variable);
        }
    }
    for (const std::string_view name : kBusVariables) {
        variables.push_back(std::string(name) + std::string(kNoBus));
    }
    return variables;
}

// Owns the two spawn objects from init to destroy; a copy would destroy them twice. It must live
// until posix_spawn returns, which reads them through the pointers given out here.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }

    // stderrFd becomes the child's standard error; /dev/null when it is negative.
    bool Prepare(int childInput, int childOutput, int stderrFd)
    {
        // An exec keeps the signal mask and the ignored signals of the parent. The empty mask and
        // the defaults set here keep the launcher's own choices, such as an ignored SIGPIPE, from
        // reaching the browser.
        sigset_t none;
        sigemptyset(&none);
        sigset_t handled;
        sigemptyset(&handled);
        for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
            sigaddset(&handled, signal);
        }
        // The file actions run in the order they are added, so the closing of descriptors from 5
        // up must come after the copies, whose sources lie there. A copy made by dup2 is not
        // closed on exec, though its source is. Process group 0 gives the child a group with its
        // own pid as number, on which End relies. The attributes take effect only through the
        // flags set last.
        return posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               (stderrFd >= 0 ? posix_spawn_file_actions_adddup2(&actions_, stderrFd, 2) == 0
                              : posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0) &&
               posix_spawn_file_actions_adddup2(&actions_, childInput, kBrowserInput) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, childOutput, kBrowserOutput) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions_, kBrowserOutput + 1) == 0 &&
               posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &handled) == 0 &&
               posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

} // namespace

std::unique_ptr<BrowserProcess> BrowserProcess::Start(const std::string& executable,
                                                      const std::vector<std::string>& arguments, bool passStderrOn)
{
    int toBrowser[2] = {-1, -1};
    int fromBrowser[2] = {-1, -1};
    int browserStderr[2] = {-1, -1};
    if (!MakeProtocolPipe(toBrowser) || !MakeProtocolPipe(fromBrowser) || !MakePipe(browserStderr)) {
        CloseAll({toBrowser[0], toBrowser[1], fromBrowser[0], fromBrowser[1], browserStderr[0], browserStderr[1]});
        DebugLog("BrowserProcess::Start: no pipe: %s", std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<BrowserProfileFolder> profile = BrowserProfileFolder::Make();
    if (profile == nullptr) {
        CloseAll({toBrowser[0], toBrowser[1], fromBrowser[0], fromBrowser[1], browserStderr[0], browserStderr[1]});
        DebugLog("BrowserProcess::Start: no profile folder: %s", std::strerror(errno));
        return nullptr;
    }

    std::vector<std::string> words{executable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.push_back("--user-data-dir=" + profile->Path());
    // The words are complete before any pointer is taken: adding one later could move the strings
    // and leave argv pointing at freed memory. The same holds for the environment below.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = BrowserEnvironment();
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    SpawnSetup setup;
    pid_t pid = -1;
    // EINVAL stands for whichever step of the preparation failed. posix_spawn returns its error
    // rather than setting errno, so the log line below reads result.
    int result = setup.Prepare(toBrowser[0], fromBrowser[1], browserStderr[1]) ? 0 : EINVAL;
    if (result == 0) {
        result = posix_spawn(&pid, executable.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                             environment.data());
    }
    // Closed whether or not the spawn worked. While we held a write end of the browser's output or
    // standard error, reading it would never come to an end after the browser has gone.
    CloseAll({toBrowser[0], fromBrowser[1], browserStderr[1]});
    if (result != 0) {
        CloseAll({toBrowser[1], fromBrowser[0], browserStderr[0]});
        DebugLog("BrowserProcess::Start: cannot start %s: %s", executable.c_str(), std::strerror(result));
        return nullptr;
    }
    // The two ends of a pipe have separate status flags, so the browser's own ends stay blocking.
    fcntl(toBrowser[1], F_SETFL, O_NONBLOCK);
    fcntl(fromBrowser[0], F_SETFL, O_NONBLOCK);
    auto stderrLines = std::make_unique<BrowserStderr>(browserStderr[0], passStderrOn);
    // The constructor is private, so make_unique cannot call it.
    return std::unique_ptr<BrowserProcess>(
        new BrowserProcess(pid, toBrowser[1], fromBrowser[0], std::move(profile), std::move(stderrLines)));
}

BrowserProcess::BrowserProcess(pid_t pid, int toBrowser, int fromBrowser,
                               std::unique_ptr<BrowserProfileFolder> profile, std::unique_ptr<BrowserStderr> stderrLines)
    : pid_(pid), toBrowser_(toBrowser), fromBrowser_(fromBrowser), profile_(std::move(profile)),
      stderr_(std::move(stderrLines))
{
}

BrowserProcess::~BrowserProcess()
{
    // The group must be dead before the profile folder goes: profile_ is destroyed after this
    // body, when no browser is left to write into it.
    End();
    stderr_.reset();
    CloseAll({toBrowser_, fromBrowser_});
}

bool BrowserProcess::HasExited()
{
    // Left a zombie until End: its number, the group's, stays taken while the group may be signalled.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended, and si_pid then stays 0; hence
    // the second test. WNOWAIT is what leaves the child for End to reap.
    if (!exited_ && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
        exited_ = true;
    }
    return exited_;
}

bool BrowserProcess::WaitForExit(int milliseconds)
{
    // Looks about once a millisecond; with milliseconds at 0 it looks once and does not sleep.
    for (int waited = 0; !HasExited(); ++waited) {
        if (waited >= milliseconds) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void BrowserProcess::End()
{
    // The group holds the browser's helpers too; none may outlive it. Its number is the browser's,
    // which no other process takes before the browser is reaped.
    if (!reaped_) {
        // The negative number signals the whole group. A browser that had already ended keeps its
        // own status, so HowItEnded still tells its exit code; one killed here gives "by signal
        // 9".
        kill(-pid_, SIGKILL);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the number may go to another process, so a second End, such as the
        // destructor's, must not signal it again.
        reaped_ = true;
    }
    // Comes after the kill, when the browser no longer writes to its standard error. It runs at
    // every End, so Finish must bear being called again.
    stderr_->Finish();
}

std::string BrowserProcess::HowItEnded() const
{
    // Before End the status is still 0 and would read as "with exit code 0".
    if (WIFSIGNALED(status_)) {
        return "by signal " + std::to_string(WTERMSIG(status_));
    }
    return "with exit code " + std::to_string(WEXITSTATUS(status_));
}

bool BrowserProcess::SaidNoSandbox() const { return stderr_->SaidNoSandbox(); }

void BrowserProcess::CloseInput()
{
    if (toBrowser_ >= 0) {
        close(toBrowser_);
        // Keeps a second call and the destructor from closing the number again, when it may
        // already belong to another file. WriteDescriptor gives -1 from here on.
        toBrowser_ = -1;
    }
}

} // namespace NexluminaBootStrapper::Engine
