#pragma once

#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Testing {

// A program of the tests run with pipes on its standard input, output and error and an
// environment of its own; every wait is bounded, and a child still running at the end is killed.
class ChildProcess {
public:
    static constexpr auto timeLimit = hangLimit;

    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    {
        int input[2];
        int output[2];
        int error[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : environment) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "could not start " << arguments[0];
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        close(error[1]);
        input_ = input[1];
        output_ = output[0];
        error_ = error[0];
    }

    ~ChildProcess()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {input_, output_, error_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of the child's standard output, without its line end; nothing when the output
    // ended or the time limit passed first.
    std::optional<std::string> ReadLine()
    {
        std::string line;
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (!ReadInto(output_, pending_)) {
                return std::nullopt;
            }
        }
    }

    void CloseInput()
    {
        close(input_);
        input_ = -1;
    }

    // Waits for the end and gives the wait status; everything the child wrote to its standard error comes with it.
    int Wait()
    {
        while (ReadInto(error_, errorText_)) {
        }
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        while (!status_ && pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = status;
            } else if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the child did not end";
                return -1;
            } else {
                usleep(1000);
            }
        }
        return status_.value_or(-1);
    }

    const std::string& ErrorText() const { return errorText_; }

private:
    // Appends what the descriptor gives within the time limit; false at its end or at the limit.
    static bool ReadInto(int fd, std::string& text)
    {
        pollfd ready{fd, POLLIN, 0};
        const int milliseconds = static_cast<int>(std::chrono::milliseconds(timeLimit).count());
        if (poll(&ready, 1, milliseconds) <= 0) {
            ADD_FAILURE() << "the child wrote nothing in time";
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string pending_;
    std::string errorText_;
    std::optional<int> status_;
};

// The exit code of a wait status; -1 when a signal ended the child.
inline int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's environment with a PATH on which no program is found, so no desktop dialog opens.
inline std::vector<std::string> EnvironmentWithoutPrograms()
{
    std::vector<std::string> environment{"PATH=/nonexistent"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("PATH=", 0) != 0) {
            environment.emplace_back(*variable);
        }
    }
    return environment;
}

} // namespace NexluminaBootStrapper::Testing
