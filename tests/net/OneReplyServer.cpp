#include "tests/net/OneReplyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace NexluminaBootStrapper::Testing {
namespace {

constexpr std::size_t sendChunk = 64 * 1024;

uint16_t BindLoopback(int fd, int family)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        length = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof address;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd, address, length) != 0 || ::listen(fd, 4) != 0 || ::getsockname(fd, address, &length) != 0) {
        return 0;
    }
    return ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

OneReplyServer::OneReplyServer(int family, std::string head, std::size_t bodyBytes)
    : listener_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)), head_(std::move(head)), bodyBytes_(bodyBytes)
{
    if (listener_.IsOpen()) {
        port_ = BindLoopback(listener_.Get(), family);
    }
    if (port_ != 0) {
        thread_ = std::thread([this] { Serve(); });
    }
}

OneReplyServer::~OneReplyServer()
{
    // Wakes an accept that no client answered.
    ::shutdown(listener_.Get(), SHUT_RDWR);
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string OneReplyServer::Url(std::string_view host, std::string_view path) const
{
    return "http://" + std::string(host) + ":" + std::to_string(port_) + "/" + std::string(path);
}

std::string OkHead(std::size_t contentLength, std::string_view contentType)
{
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (!contentType.empty()) {
        head += "Content-Type: " + std::string(contentType) + "\r\n";
    }
    return head + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

void OneReplyServer::Serve()
{
    const Standin::UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.IsOpen()) {
        return;
    }
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t received = ::recv(connection.Get(), buffer, sizeof buffer, 0);
        if (received <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(received));
    }
    if (!SendAll(connection.Get(), head_.data(), head_.size())) {
        return;
    }
    const std::string chunk(sendChunk, 'x');
    for (std::size_t left = bodyBytes_; left > 0;) {
        const std::size_t n = std::min(left, chunk.size());
        if (!SendAll(connection.Get(), chunk.data(), n)) {
            return;
        }
        left -= n;
    }
    while (::recv(connection.Get(), buffer, sizeof buffer, 0) > 0) {
    }
}

} // namespace NexluminaBootStrapper::Testing
