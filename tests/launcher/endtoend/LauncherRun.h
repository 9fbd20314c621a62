#pragma once

#include "tests/launcher/window/VirtualDisplay.h"
#include "tests/launcher/window/WindowEvents.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace NexluminaBootStrapper::Testing {

inline constexpr const char* launcherTitle = "Hollowmere Wardenfell Evertide Launcher";
inline constexpr int launcherWidth = 960;
inline constexpr int launcherHeight = 540;

// The launcher's file name in this test program, one of its own: the single-instance check goes by
// that name machine-wide, so a launcher that runs elsewhere (a user's, another checkout's tests)
// never refuses the ones these tests start, nor they it.
inline std::string OwnLauncherName(const std::string& name = "Gatewick")
{
    return name + "-" + std::to_string(getpid());
}

// The program at the path, as a hard link where one can be made, otherwise as a copy.
inline void PlaceProgram(const std::filesystem::path& program, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::error_code linked;
    std::filesystem::create_hard_link(program, path, linked);
    if (linked) {
        std::filesystem::copy_file(program, path);
    }
}

// One virtual display for the whole test program.
inline const VirtualDisplay& SharedVirtualDisplay()
{
    static const VirtualDisplay display;
    return display;
}

// What the launcher's window shows; empty while there is no such window. The window opens wholly
// on the screen, so its pixels can be read where it is.
inline WindowScreenshot LauncherWindowShot()
{
    const unsigned long window = FindWindowNamed(launcherTitle);
    if (window == 0) {
        return WindowScreenshot(0, 0, 0);
    }
    return WindowScreenshot(window, launcherWidth, launcherHeight);
}

// The profile folders that the launcher's browsers made in the temporary folder it was given.
inline std::vector<std::filesystem::path> BrowserProfiles(const std::filesystem::path& temporary)
{
    std::vector<std::filesystem::path> profiles;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(temporary)) {
        if (entry.path().filename().string().rfind("nx-engine-", 0) == 0) {
            profiles.push_back(entry.path());
        }
    }
    return profiles;
}

// The launcher program, started from a folder of its own as a user starts it, its output going
// to a file; the environment given replaces the variables of the same names. It leads a process
// group of its own, as a terminal's foreground job does, and starts with the signals that end it
// at their default actions, whatever this process was started with. Killed at the end if still
// running.
class LauncherProcess {
public:
    LauncherProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, const std::filesystem::path& output)
    {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& argument : argv) {
            args.push_back(argument.data());
        }
        args.push_back(nullptr);
        std::vector<std::string> variables = environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            const std::string name = text.substr(0, text.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(),
                             [&name](const std::string& given) { return given.rfind(name, 0) == 0; })) {
                variables.push_back(text);
            }
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            sigaddset(&ending, signal);
        }
        posix_spawnattr_setsigdefault(&attributes, &ending);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) {
            pid_ = -1;
            ADD_FAILURE() << "could not start " << program;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LauncherProcess()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    bool Running()
    {
        if (pid_ > 0 && !status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return pid_ > 0 && !status_;
    }
    // The signal to the launcher alone, as kill sends it.
    void Signal(int signal) const { kill(pid_, signal); }
    // The signal to its whole group, as a terminal's Ctrl-C sends SIGINT to its foreground job.
    void SignalGroup(int signal) const { kill(-pid_, signal); }
    // The exit code; -1 when it did not end in time.
    int Wait(std::chrono::seconds limit = hangLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_.value_or(-1);
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace NexluminaBootStrapper::Testing
