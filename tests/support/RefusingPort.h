#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace NexluminaBootStrapper::Testing {

// Binds the socket to a free loopback port and gives the port; 0 when that failed.
inline uint16_t BindToFreeLoopbackPort(int socket)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// A loopback port that refuses every connection while this object lives: it is bound, so that no
// other program takes it, but nothing listens on it.
class RefusingPort {
public:
    RefusingPort()
        : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(BindToFreeLoopbackPort(socket_))
    {
    }
    ~RefusingPort()
    {
        if (socket_ >= 0) {
            close(socket_);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be bound.
    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>/".
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int socket_;
    uint16_t port_;
};

} // namespace NexluminaBootStrapper::Testing
