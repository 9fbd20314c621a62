#pragma once

#include "tests/standin/UniqueFd.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Standin {

// A server program as a child process of a test: started by the constructor, which waits (bounded)
// for the first line it prints, and stopped by the destructor (its standard input closed, SIGTERM,
// SIGKILL when it lingers). Its standard error stays the test's.
class ServerProcess {
public:
    // arguments[0] is the program's exact path. Each "NAME=value" of environment replaces the
    // parent's variable of that name. Throws std::runtime_error when there is no start line in time.
    ServerProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                  std::chrono::milliseconds startTimeout);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& StartLine() const { return startLine_; }

private:
    void Stop();

    pid_t pid_ = -1;
    UniqueFd stdin_;
    std::string startLine_;
};

} // namespace NexluminaBootStrapper::Standin
