#pragma once

#include "net/BaseSocket.h"
#include "net/SocketAddress.h"

#include <array>
#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class Event;
class RegisterListenerResult;
class Uuid;

// What the events-server client reports to: the connection that registered the listener.
class EventsServerParent {
public:
    // The registered listener's id, which the register and keep-alive packets carry.
    virtual const Uuid& GetListenerIdRef() const = 0;
    // A decoded event, borrowed for the call.
    virtual void OnEventReceived(Event* event) = 0;
    // The client dropped its socket; entityDeleted when the server said the listener's entity is gone.
    virtual void OnEventsServerDisconnected(bool entityDeleted) = 0;

protected:
    ~EventsServerParent() = default;
};

// The TCP link to the platform's events server once a listener is registered: it connects to the
// address that the registration names at its port + 2, registers the listener id, keeps the link
// alive, and handles at most one framed packet per tick. Every packet is a 16-bit little-endian
// payload length, then the payload, whose first byte is the packet type. Times come from the
// clock. Main thread only; nothing here waits.
class NXEventsServer {
public:
    static constexpr int32_t StateDisconnected = 1;
    static constexpr int32_t StateConnecting = 2;
    static constexpr int32_t StateRegisterSent = 3;
    static constexpr int32_t StateRegistered = 4;

    static constexpr uint8_t PacketRegister = 0;
    static constexpr uint8_t PacketKeepAlive = 1;
    static constexpr uint8_t PacketRegistered = 2;
    static constexpr uint8_t PacketListenerIdNotFound = 3;
    static constexpr uint8_t PacketListenerIdNotFoundEntityDeleted = 4;
    static constexpr uint8_t PacketNewEventAvailable = 6;
    static constexpr uint8_t PacketListenerRelocated = 9;

    // One frame, its two length bytes included.
    static constexpr int32_t BufferSize = 10240;
    static constexpr int32_t MaxPayload = BufferSize - 2;
    static constexpr double KeepAliveSeconds = 30.0;
    static constexpr double RegistrationTimeoutSeconds = 60.0;
    // A connect that has not come up by then is given up.
    static constexpr double ConnectTimeoutSeconds = 30.0;

    NXEventsServer();
    NXEventsServer(const NXEventsServer&) = delete;
    NXEventsServer& operator=(const NXEventsServer&) = delete;
    ~NXEventsServer();

    void SetParentConnection(EventsServerParent* parent);
    // Connects to the reply's address at its port + 2; a port of 0 or less changes nothing.
    void Initialize(EventsServerParent* parent, const RegisterListenerResult& reply);
    // The frame time is not used: the clock is.
    void Tick(float frameTime);
    bool IsConnected();
    bool IsRegistered();
    int32_t GetState() const { return state_; }
    // Releases the socket, tells the parent.
    void Disconnect(bool entityDeleted);
    // Releases the socket without telling the parent: its listener is no longer wanted.
    void Drop();

    // Frames the payload and sends it in one call; true only when all of it went out. sent is
    // the payload bytes that went out.
    bool SendPacket(const uint8_t* payload, int32_t length, int32_t& sent);
    // True when a whole frame has arrived; its payload is then handed over.
    bool ReceivePacket(std::unique_ptr<uint8_t[]>& payload, int32_t& length);
    void HandlePacket();
    // The event of a new-event packet whose data of size bytes starts at offset; null when the
    // data is not one well-formed event.
    static std::unique_ptr<Event> DecodeEvent(const uint8_t* payload, uint32_t payloadLength, uint32_t& offset,
                                              uint32_t size);

private:
    bool SendListenerPacket(uint8_t type);
    void TickKeepAlive();
    void HandleNewEvent(const uint8_t* payload, int32_t length);
    void HandleRelocation(const uint8_t* payload, int32_t length);
    // Bytes from the socket into the frame up to its wanted size; false when none came, and a
    // disconnect when the server has closed the link.
    bool ReceiveInto(int32_t wanted);

    double registerSentTime_ = 0.0;
    int32_t state_ = StateConnecting;
    double lastActivityTime_;
    SocketAddress serverAddress_;
    std::unique_ptr<BaseSocket> socket_;
    EventsServerParent* parent_ = nullptr;
    std::array<uint8_t, BufferSize> receiveBuffer_{};
    int32_t receivedCount_ = 0;
};

} // namespace NexluminaBootStrapper
