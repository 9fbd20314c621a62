#include "tests/standin/LoopbackHttp.h"

#include "tests/standin/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace NexluminaBootStrapper::Standin {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void FailExchange(const std::string& what)
{
    throw std::runtime_error("LoopbackHttpExchange: " + what);
}

void WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            FailExchange("timed out");
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            FailExchange(std::string("poll: ") + std::strerror(errno));
    }
}

UniqueFd Connect(uint16_t port, Clock::time_point deadline)
{
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen())
        FailExchange(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            FailExchange(std::string("connect: ") + std::strerror(errno));
        WaitFor(socket.Get(), POLLOUT, deadline);
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            FailExchange(std::string("connect: ") + std::strerror(error));
    }
    return socket;
}

void SendAll(int fd, std::string_view data, Clock::time_point deadline)
{
    while (!data.empty()) {
        WaitFor(fd, POLLOUT, deadline);
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            FailExchange(std::string("send: ") + std::strerror(errno));
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
}

// Everything up to the server's close; the request asks it to close after the reply.
std::string ReceiveAll(int fd, Clock::time_point deadline)
{
    std::string received;
    char buffer[16384];
    for (;;) {
        WaitFor(fd, POLLIN, deadline);
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count == 0)
            return received;
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            FailExchange(std::string("recv: ") + std::strerror(errno));
        }
        received.append(buffer, static_cast<size_t>(count));
    }
}

LoopbackHttpReply ParseReply(const std::string& received)
{
    const size_t headEnd = received.find("\r\n\r\n");
    constexpr std::string_view versionPrefix = "HTTP/1.1 ";
    if (headEnd == std::string::npos || !received.starts_with(versionPrefix))
        FailExchange("the reply is not HTTP/1.1: " + received.substr(0, 200));
    LoopbackHttpReply reply;
    const char* statusBegin = received.data() + versionPrefix.size();
    if (std::from_chars(statusBegin, received.data() + headEnd, reply.status).ec != std::errc())
        FailExchange("the reply has no status code");
    reply.body = received.substr(headEnd + 4);

    constexpr std::string_view lengthHeader = "\r\nContent-Length: ";
    const size_t lengthAt = received.find(lengthHeader);
    size_t announced = 0;
    if (lengthAt == std::string::npos || lengthAt > headEnd
        || std::from_chars(received.data() + lengthAt + lengthHeader.size(), received.data() + headEnd, announced).ec
               != std::errc()
        || announced != reply.body.size())
        FailExchange("the reply's body does not match its Content-Length");
    return reply;
}

} // namespace

LoopbackHttpReply LoopbackHttpExchange(uint16_t port, std::string_view method, std::string_view target,
                                       std::string_view body, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    const UniqueFd socket = Connect(port, deadline);
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:"
        + std::to_string(port) + "\r\nConnection: close\r\n";
    if (method == "POST")
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    SendAll(socket.Get(), request, deadline);
    return ParseReply(ReceiveAll(socket.Get(), deadline));
}

} // namespace NexluminaBootStrapper::Standin
