#pragma once

#include "net/SocketAddress.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The socket error codes that callers tell apart.
inline constexpr int32_t SocketErrorWouldBlock = 10035;
inline constexpr int32_t SocketErrorNoBufferSpace = 10055;
inline constexpr int32_t SocketErrorHostNotFound = 11001;

// A non-blocking IPv4 socket, polled by its owner; nothing here waits on the network.
class BaseSocket {
public:
    static constexpr int32_t StateReady = 0;
    static constexpr int32_t StatePending = 1;
    static constexpr int32_t StateError = 2;

    BaseSocket() = default;
    BaseSocket(const BaseSocket&) = delete;
    BaseSocket& operator=(const BaseSocket&) = delete;

    // StateReady once writable (a stream socket's connection is up), StatePending before,
    // StateError when the socket has failed.
    virtual int32_t GetState() = 0;
    // True when connected or connecting.
    virtual bool Connect(const SocketAddress& address) = 0;
    // Any local address at the port (host order).
    virtual bool Bind(uint16_t port) = 0;
    // A call that would block is a success with a count of 0; other failures give -1 and false.
    virtual bool Send(const void* data, int32_t length, int32_t& sent) = 0;
    // The count is what arrived, 0 when the peer has closed, -1 on failure; false on any
    // failure, would-block included (the caller reads the error code).
    virtual bool Receive(void* buffer, int32_t length, int32_t& received) = 0;
    // What Receive would give, left in place for it; false, as for a would-block, where the
    // socket cannot look ahead.
    virtual bool Peek(void* buffer, int32_t length, int32_t& received)
    {
        static_cast<void>(buffer);
        static_cast<void>(length);
        received = -1;
        return false;
    }
    virtual bool SendTo(const void* data, int32_t length, int32_t& sent, const SocketAddress& to) = 0;
    // A datagram and its sender; would-block is a success with a count of 0.
    virtual bool ReceiveFrom(void* buffer, int32_t length, int32_t& received, SocketAddress& from) = 0;
    // Receives one datagram and drops it.
    virtual void ReadDatagram() {}
    // Flag bit 0: address reuse set to value; bit 1: non-blocking mode on when value > 0.
    virtual bool SetNonBlocking(uint32_t flags, uint8_t value)
    {
        static_cast<void>(flags);
        static_cast<void>(value);
        return true;
    }
    virtual bool Close() { return true; }
    virtual ~BaseSocket() = default;
    virtual bool IsConnectionless() const { return true; }
    // The operating system's descriptor, for waiting until the socket can be read.
    virtual int Descriptor() const = 0;
    // Bytes already taken from the system that a receive gives without waiting (a layer above the
    // socket, such as TLS, may hold them), so that waiting on the descriptor would miss them.
    virtual bool HasBufferedData() const { return false; }
};

} // namespace NexluminaBootStrapper
