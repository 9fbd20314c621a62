#include "engine/BrowserProcess.h"

#include "base/DebugLog.h"
#include "platform/ProgramPath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr int kBrowserInput = 3;
constexpr int kBrowserOutput = 4;
constexpr int kPipeBytes = 1 << 20;
// A bus daemon says it listens within milliseconds; this only ends a start that hangs.
constexpr int kBusStartMilliseconds = 5000;
constexpr std::string_view kBusVariables[] = {"DBUS_SESSION_BUS_ADDRESS=", "DBUS_SYSTEM_BUS_ADDRESS="};
// Everyone connected may talk to everyone and own any name; nothing is started on demand.
constexpr char kBusPolicy[] = R"(
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Moves a descriptor above the ones the child is given, so that no action of the spawn lands on it.
int MoveAbove(int fd, int lowest)
{
    if (fd >= lowest) {
        return fd;
    }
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
    fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
    return true;
}

// Absolute, so that the browser and the bus find it whatever their current folder.
std::string MakeProfileFolder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        folder = "/tmp";
    }
    std::string pattern = (std::filesystem::absolute(folder, error) / "nx-engine-XXXXXX").string();
    return !error && mkdtemp(pattern.data()) ? pattern : std::string();
}

void Reap(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A path as the value of a bus address: every byte outside the plain set as "%xx", which leaves
// nothing that XML would have to escape either.
std::string BusAddressValue(const std::string& path)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-_/.\\*").find(c) != std::string_view::npos) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0F];
        }
    }
    return escaped;
}

// The first line that the descriptor gives within the time; empty when it ends or the time is up.
std::string ReadLine(int fd, int milliseconds)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        char chunk[256];
        const ssize_t count = ready > 0 ? read(fd, chunk, sizeof chunk) : 0;
        if (count > 0) {
            text.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return {};
        }
    }
    return text.substr(0, text.find('\n'));
}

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

    // The child's standard input and output are /dev/null, its standard error ours or /dev/null;
    // the given descriptors become its 3, 4, ... and it gets no other.
    bool Prepare(std::initializer_list<int> given, bool keepStderr, bool ownGroup)
    {
        sigset_t none;
        sigemptyset(&none);
        sigset_t handled;
        sigemptyset(&handled);
        for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
            sigaddset(&handled, signal);
        }
        bool prepared = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                        posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                        (keepStderr || posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0);
        int next = kBrowserInput;
        for (const int fd : given) {
            prepared = prepared && posix_spawn_file_actions_adddup2(&actions_, fd, next++) == 0;
        }
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (ownGroup ? POSIX_SPAWN_SETPGROUP : 0);
        return prepared && posix_spawn_file_actions_addclosefrom_np(&actions_, next) == 0 &&
               posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &handled) == 0 &&
               posix_spawnattr_setflags(&attributes_, flags) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Starts the words as a program with the environment; 0, or the error number.
int Spawn(pid_t& pid, std::vector<std::string> words, const SpawnSetup& setup, char* const* environment)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return posix_spawn(&pid, argv[0], setup.Actions(), setup.Attributes(), argv.data(), environment);
}

// Ours, with both bus addresses naming the given one.
std::vector<std::string> EnvironmentWithBus(const std::string& address)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (std::none_of(std::begin(kBusVariables), std::end(kBusVariables),
                         [&variable](std::string_view name) { return variable.starts_with(name); })) {
            variables.emplace_back(variable);
        }
    }
    for (const std::string_view name : kBusVariables) {
        variables.push_back(std::string(name) + address);
    }
    return variables;
}

} // namespace

// The browser's bus: a dbus-daemon listening in the profile folder, in our process group, so that
// a signal to the program's group reaches it, and ended by the kernel should this process die
// before the object does.
class BrowserBus {
public:
    static std::unique_ptr<BrowserBus> Start(const std::string& folder)
    {
        const std::string daemon = Os::FindProgramOnPath("dbus-daemon");
        const std::string setpriv = Os::FindProgramOnPath("setpriv");
        const std::string configuration = folder + "/bus.conf";
        const std::string listen = "<busconfig>\n  <listen>unix:path=" + BusAddressValue(folder + "/bus") + "</listen>";
        if (daemon.empty() || setpriv.empty() || !(std::ofstream(configuration) << listen << kBusPolicy)) {
            DebugLog("BrowserProcess: the browser runs without a bus of its own (dbus-daemon and setpriv are needed)");
            return nullptr;
        }
        int address[2] = {-1, -1};
        SpawnSetup setup;
        pid_t pid = -1;
        if (MakePipe(address) && setup.Prepare({address[1]}, false, false) &&
            Spawn(pid,
                  {setpriv, "--pdeathsig", "TERM", "--", daemon, "--nofork", "--nopidfile",
                   "--config-file=" + configuration, "--print-address=" + std::to_string(kBrowserInput)},
                  setup, environ) != 0) {
            pid = -1;
        }
        CloseAll({address[1]});
        const std::string line = pid > 0 ? ReadLine(address[0], kBusStartMilliseconds) : std::string();
        CloseAll({address[0]});
        if (line.empty()) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                Reap(pid);
            }
            DebugLog("BrowserProcess: the browser's bus did not start; the browser runs without one");
            return nullptr;
        }
        return std::unique_ptr<BrowserBus>(new BrowserBus(pid, line));
    }

    BrowserBus(const BrowserBus&) = delete;
    BrowserBus& operator=(const BrowserBus&) = delete;
    ~BrowserBus()
    {
        kill(pid_, SIGKILL);
        Reap(pid_);
    }

    const std::string& Address() const { return address_; }

private:
    BrowserBus(pid_t pid, std::string address) : pid_(pid), address_(std::move(address)) {}

    pid_t pid_;
    std::string address_;
};

std::unique_ptr<BrowserProcess> BrowserProcess::Start(const std::string& executable,
                                                      const std::vector<std::string>& arguments, bool keepStderr)
{
    int toBrowser[2] = {-1, -1};
    int fromBrowser[2] = {-1, -1};
    if (!MakeProtocolPipe(toBrowser) || !MakeProtocolPipe(fromBrowser)) {
        CloseAll({toBrowser[0], toBrowser[1]});
        DebugLog("BrowserProcess::Start: no pipe: %s", std::strerror(errno));
        return nullptr;
    }
    const std::string profile = MakeProfileFolder();
    if (profile.empty()) {
        CloseAll({toBrowser[0], toBrowser[1], fromBrowser[0], fromBrowser[1]});
        DebugLog("BrowserProcess::Start: no profile folder: %s", std::strerror(errno));
        return nullptr;
    }

    std::unique_ptr<BrowserBus> bus = BrowserBus::Start(profile);
    std::vector<std::string> variables = bus ? EnvironmentWithBus(bus->Address()) : std::vector<std::string>();
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    std::vector<std::string> words{executable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.push_back("--user-data-dir=" + profile);
    SpawnSetup setup;
    pid_t pid = -1;
    const int result = setup.Prepare({toBrowser[0], fromBrowser[1]}, keepStderr, true)
                           ? Spawn(pid, std::move(words), setup, bus ? environment.data() : environ)
                           : EINVAL;
    CloseAll({toBrowser[0], fromBrowser[1]});
    if (result != 0) {
        CloseAll({toBrowser[1], fromBrowser[0]});
        bus.reset();
        std::error_code ignored;
        std::filesystem::remove_all(profile, ignored);
        DebugLog("BrowserProcess::Start: cannot start %s: %s", executable.c_str(), std::strerror(result));
        return nullptr;
    }
    fcntl(toBrowser[1], F_SETFL, O_NONBLOCK);
    fcntl(fromBrowser[0], F_SETFL, O_NONBLOCK);
    return std::unique_ptr<BrowserProcess>(
        new BrowserProcess(pid, toBrowser[1], fromBrowser[0], profile, std::move(bus)));
}

BrowserProcess::BrowserProcess(pid_t pid, int toBrowser, int fromBrowser, std::string profile,
                               std::unique_ptr<BrowserBus> bus)
    : pid_(pid), toBrowser_(toBrowser), fromBrowser_(fromBrowser), profile_(std::move(profile)), bus_(std::move(bus))
{
}

BrowserProcess::~BrowserProcess()
{
    // The group holds the browser's helpers too; none may outlive it. The bus goes after them, so
    // that no browser process sees it go.
    kill(-pid_, SIGKILL);
    if (!reaped_) {
        Reap(pid_);
    }
    bus_.reset();
    CloseAll({toBrowser_, fromBrowser_});
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
}

bool BrowserProcess::HasExited()
{
    if (!reaped_ && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        reaped_ = true;
    }
    return reaped_;
}

bool BrowserProcess::WaitForExit(int milliseconds)
{
    for (int waited = 0; !HasExited(); ++waited) {
        if (waited >= milliseconds) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void BrowserProcess::CloseInput()
{
    if (toBrowser_ >= 0) {
        close(toBrowser_);
        toBrowser_ = -1;
    }
}

} // namespace NexluminaBootStrapper::Engine
