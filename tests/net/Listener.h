#pragma once

#include "tests/standin/UniqueFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace NexluminaBootStrapper::Testing {

// A listening TCP socket on 127.0.0.1 and an ephemeral port.
class Listener {
public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_.Get(), 8), 0);
        EXPECT_EQ(::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }

    uint16_t Port() const { return port_; }
    Standin::UniqueFd Accept() const { return Standin::UniqueFd(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC)); }
    void Close() { fd_.Reset(); }

private:
    Standin::UniqueFd fd_;
    uint16_t port_ = 0;
};

} // namespace NexluminaBootStrapper::Testing
