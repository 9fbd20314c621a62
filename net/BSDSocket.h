#pragma once

#include "net/BaseSocket.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// A socket of the operating system. A stream socket never raises SIGPIPE: a peer that has closed
// only makes a send fail.
class BSDSocket final : public BaseSocket {
public:
    BSDSocket(int handle, bool connectionless) : handle_(handle), connectionless_(connectionless) {}
    ~BSDSocket() override;

    int32_t GetState() override;
    bool Connect(const SocketAddress& address) override;
    bool Bind(uint16_t port) override;
    bool Send(const void* data, int32_t length, int32_t& sent) override;
    bool Receive(void* buffer, int32_t length, int32_t& received) override;
    bool Peek(void* buffer, int32_t length, int32_t& received) override;
    bool SendTo(const void* data, int32_t length, int32_t& sent, const SocketAddress& to) override;
    bool ReceiveFrom(void* buffer, int32_t length, int32_t& received, SocketAddress& from) override;
    void ReadDatagram() override;
    bool SetNonBlocking(uint32_t flags, uint8_t value) override;
    bool Close() override;
    bool IsConnectionless() const override { return connectionless_; }
    int Descriptor() const override { return handle_; }

private:
    static constexpr int invalidHandle = -1;

    int handle_;
    const bool connectionless_;
};

// Null when the socket cannot be created.
BaseSocket* CreateTcpSocket();
BaseSocket* CreateUdpSocket();

// The calling thread's last socket error: 0, SocketErrorWouldBlock for a call that would block
// (or was interrupted), SocketErrorNoBufferSpace, else the system's error number.
int32_t LastSocketError();

} // namespace NexluminaBootStrapper
