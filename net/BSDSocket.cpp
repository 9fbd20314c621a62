#include "net/BSDSocket.h"

#include "base/DebugLog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace NexluminaBootStrapper {
namespace {

constexpr uint32_t reuseAddressFlag = 1;
constexpr uint32_t nonBlockingFlag = 2;
constexpr std::size_t datagramScratch = 10240;

sockaddr_in ToSockaddr(const SocketAddress& address)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = static_cast<in_port_t>(address.port);
    result.sin_addr.s_addr = address.address;
    return result;
}

bool InProgressOrDone(int result)
{
    return result == 0 || LastSocketError() == SocketErrorWouldBlock;
}

BaseSocket* Create(int type, int protocol, bool connectionless)
{
    const int handle = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    return handle < 0 ? nullptr : new BSDSocket(handle, connectionless);
}

} // namespace

int32_t LastSocketError()
{
    switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EINTR:
        return SocketErrorWouldBlock;
    case ENOBUFS:
        return SocketErrorNoBufferSpace;
    default:
        return errno;
    }
}

BSDSocket::~BSDSocket()
{
    Close();
}

int32_t BSDSocket::GetState()
{
    if (handle_ == invalidHandle) {
        return StateError;
    }
    // A failed connect and a reset show as an error here. The pending error itself is left to the
    // receive that follows, which reports it: taking it here would make a reset look like a close.
    pollfd entry{handle_, POLLOUT, 0};
    if (::poll(&entry, 1, 0) < 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return StateError;
    }
    return (entry.revents & POLLOUT) == 0 ? StatePending : StateReady;
}

bool BSDSocket::Connect(const SocketAddress& address)
{
    const sockaddr_in target = ToSockaddr(address);
    return InProgressOrDone(::connect(handle_, reinterpret_cast<const sockaddr*>(&target), sizeof target));
}

bool BSDSocket::Bind(uint16_t port)
{
    SocketAddress any;
    any.port = htons(port);
    any.address = htonl(INADDR_ANY);
    const sockaddr_in local = ToSockaddr(any);
    return InProgressOrDone(::bind(handle_, reinterpret_cast<const sockaddr*>(&local), sizeof local));
}

bool BSDSocket::Send(const void* data, int32_t length, int32_t& sent)
{
    const ssize_t result = ::send(handle_, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (result >= 0) {
        sent = static_cast<int32_t>(result);
        return true;
    }
    if (LastSocketError() == SocketErrorWouldBlock) {
        sent = 0;
        return true;
    }
    sent = -1;
    return false;
}

bool BSDSocket::Receive(void* buffer, int32_t length, int32_t& received)
{
    received = static_cast<int32_t>(::recv(handle_, buffer, static_cast<std::size_t>(length), 0));
    return received >= 0;
}

bool BSDSocket::Peek(void* buffer, int32_t length, int32_t& received)
{
    received = static_cast<int32_t>(::recv(handle_, buffer, static_cast<std::size_t>(length), MSG_PEEK));
    return received >= 0;
}

bool BSDSocket::SendTo(const void* data, int32_t length, int32_t& sent, const SocketAddress& to)
{
    sent = 0;
    const sockaddr_in target = ToSockaddr(to);
    sent = static_cast<int32_t>(::sendto(handle_, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                                         reinterpret_cast<const sockaddr*>(&target), sizeof target));
    return sent >= 0;
}

bool BSDSocket::ReceiveFrom(void* buffer, int32_t length, int32_t& received, SocketAddress& from)
{
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    received = 0;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t result = ::recvfrom(handle_, buffer, static_cast<std::size_t>(length), 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (result >= 0) {
        from.address = sender.sin_addr.s_addr;
        from.port = sender.sin_port;
        received = static_cast<int32_t>(result);
        return true;
    }
    const int32_t error = LastSocketError();
    if (error == SocketErrorWouldBlock) {
        return true;
    }
    DebugLog("recvfrom() failed with error code: %d", error);
    return false;
}

void BSDSocket::ReadDatagram()
{
    char scratch[datagramScratch] = {};
    if (::recvfrom(handle_, scratch, sizeof scratch, 0, nullptr, nullptr) < 0) {
        const int32_t error = LastSocketError();
        if (error != SocketErrorWouldBlock) {
            DebugLog("recvfrom() failed with error code: %d", error);
        }
    }
}

bool BSDSocket::SetNonBlocking(uint32_t flags, uint8_t value)
{
    bool done = true;
    if ((flags & reuseAddressFlag) != 0) {
        const int reuse = value;
        done = ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 && done;
    }
    if ((flags & nonBlockingFlag) != 0) {
        const int current = ::fcntl(handle_, F_GETFL);
        const int wanted = value > 0 ? current | O_NONBLOCK : current & ~O_NONBLOCK;
        done = current >= 0 && ::fcntl(handle_, F_SETFL, wanted) == 0 && done;
    }
    return done;
}

bool BSDSocket::Close()
{
    if (handle_ == invalidHandle) {
        return false;
    }
    const int result = ::close(handle_);
    handle_ = invalidHandle;
    return result == 0;
}

BaseSocket* CreateTcpSocket()
{
    return Create(SOCK_STREAM, IPPROTO_TCP, false);
}

BaseSocket* CreateUdpSocket()
{
    return Create(SOCK_DGRAM, IPPROTO_UDP, true);
}

} // namespace NexluminaBootStrapper
