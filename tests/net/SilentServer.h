#pragma once

#include "tests/standin/UniqueFd.h"
#include "tests/support/RefusingPort.h"

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// A loopback port where the system accepts connections (up to the backlog) and nobody ever answers:
// a request sent there waits for good. No thread of its own; the connections are taken only when
// counted, and stay open until the server goes.
class SilentServer {
public:
    explicit SilentServer(int backlog)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)),
          port_(BindToFreeLoopbackPort(listener_.Get()))
    {
        if (port_ != 0 && ::listen(listener_.Get(), backlog) != 0) {
            port_ = 0;
        }
    }

    // 0 when no port could be bound.
    uint16_t Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // How many connections were made so far.
    int Connections()
    {
        for (int fd; (fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            taken_.emplace_back(fd);
        }
        return static_cast<int>(taken_.size());
    }

private:
    Standin::UniqueFd listener_;
    uint16_t port_;
    std::vector<Standin::UniqueFd> taken_;
};

} // namespace NexluminaBootStrapper::Testing
