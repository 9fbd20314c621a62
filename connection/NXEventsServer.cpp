#include "connection/NXEventsServer.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "json/BinaryReaders.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "net/BSDSocket.h"
#include "records/Event.h"
#include "records/EventPayload.h"
#include "records/EventsListenerRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

// Socket options: address reuse and non-blocking mode.
constexpr uint32_t socketOptions = 3;
constexpr uint32_t newEventHeader = 3;
constexpr int32_t relocationLength = 7;
constexpr int32_t maxBasePort = 65535 - 2;

} // namespace

NXEventsServer::NXEventsServer() : lastActivityTime_(GetTimeSeconds()) {}

NXEventsServer::~NXEventsServer() = default;

void NXEventsServer::SetParentConnection(EventsServerParent* parent)
{
    DebugLog("NXEventsServer::Initialize ParentConnection");
    parent_ = parent;
}

void NXEventsServer::Initialize(EventsServerParent* parent, const RegisterListenerResult& reply)
{
    DebugLog("NXEventsServer::Initialize");
    // The port + 2 must be a port: anything else from the network is refused like a port of 0.
    if (reply.EventsServerPort <= 0 || reply.EventsServerPort > maxBasePort) {
        DebugLog("NXEventsServer::Initialize INVALID PORT");
        return;
    }
    parent_ = parent;
    state_ = StateConnecting;
    lastActivityTime_ = GetTimeSeconds();
    receivedCount_ = 0;
    serverAddress_ = SocketAddress::Set(reply.EventsServerIP, static_cast<uint16_t>(reply.EventsServerPort + 2));
    socket_.reset();
    DebugLog("NXEventsServer::Initialize CONNECTING");
    socket_.reset(CreateTcpSocket());
    if (socket_ != nullptr) {
        socket_->SetNonBlocking(socketOptions, 1);
        socket_->Connect(serverAddress_);
    }
    DebugLog("NXEventsServer::Initialize Completed");
}

bool NXEventsServer::IsConnected()
{
    return socket_ != nullptr && (socket_->IsConnectionless() || socket_->GetState() == BaseSocket::StateReady);
}

bool NXEventsServer::IsRegistered()
{
    return state_ == StateRegistered && IsConnected();
}

void NXEventsServer::Tick(float)
{
    if (socket_ == nullptr) {
        return;
    }
    if (!IsConnected()) {
        // A link that was up and has failed is lost at once; a connect that failed or never
        // completes would otherwise hold the listener for good.
        if (state_ != StateConnecting) {
            DebugLog("NXEventsServer: the link to the events server failed");
            Disconnect(false);
        } else if (GetTimeSeconds() - lastActivityTime_ > ConnectTimeoutSeconds) {
            DebugLog("NXEventsServer: no connection to the events server");
            Disconnect(false);
        }
        return;
    }
    const double now = GetTimeSeconds();
    if (state_ == StateConnecting) {
        if (!SendListenerPacket(PacketRegister)) {
            DebugLog("Unable to send data to EventsServerInterface");
            return;
        }
        DebugLog("NXEventsServer Sent ESS_SendingRegisterEventsServer");
        state_ = StateRegisterSent;
        registerSentTime_ = now;
    } else if (state_ == StateRegisterSent || state_ == StateRegistered) {
        HandlePacket();
    }
    TickKeepAlive();
}

void NXEventsServer::TickKeepAlive()
{
    const double now = GetTimeSeconds();
    if (state_ == StateRegistered && now - lastActivityTime_ > KeepAliveSeconds) {
        if (SendListenerPacket(PacketKeepAlive)) {
            lastActivityTime_ = now;
        } else {
            Disconnect(false);
        }
    } else if (state_ == StateRegisterSent && now - registerSentTime_ > RegistrationTimeoutSeconds) {
        Disconnect(false);
    }
}

bool NXEventsServer::SendListenerPacket(uint8_t type)
{
    if (parent_ == nullptr) {
        return false;
    }
    const WideToAnsi id(parent_->GetListenerIdRef().ToString().CStr());
    const auto idLength = static_cast<int32_t>(std::strlen(id.Get()));
    std::vector<uint8_t> payload(static_cast<std::size_t>(idLength) + 1);
    payload[0] = type;
    std::memcpy(payload.data() + 1, id.Get(), static_cast<std::size_t>(idLength));
    int32_t sent = 0;
    return SendPacket(payload.data(), static_cast<int32_t>(payload.size()), sent);
}

bool NXEventsServer::SendPacket(const uint8_t* payload, int32_t length, int32_t& sent)
{
    if (socket_ == nullptr || length < 0 || length > MaxPayload) {
        return false;
    }
    std::vector<uint8_t> frame(static_cast<std::size_t>(length) + 2);
    frame[0] = static_cast<uint8_t>(length & 0xFF);
    frame[1] = static_cast<uint8_t>(length >> 8);
    std::memcpy(frame.data() + 2, payload, static_cast<std::size_t>(length));
    int32_t count = 0;
    const bool done = socket_->Send(frame.data(), static_cast<int32_t>(frame.size()), count);
    if (count > 0) {
        sent = count - 2;
    }
    return done && count == length + 2;
}

bool NXEventsServer::ReceiveInto(int32_t wanted)
{
    int32_t received = 0;
    if (socket_->Receive(receiveBuffer_.data() + receivedCount_, wanted - receivedCount_, received) &&
        received == 0) {
        DebugLog("NXEventsServer: the events server closed the link");
        Disconnect(false);
        return false;
    }
    if (received <= 0) {
        return false;
    }
    receivedCount_ += received;
    return true;
}

bool NXEventsServer::ReceivePacket(std::unique_ptr<uint8_t[]>& payload, int32_t& length)
{
    if (socket_ == nullptr) {
        return false;
    }
    // The length bytes one at a time, so that no byte of the next frame is taken.
    while (receivedCount_ < 2) {
        if (!ReceiveInto(receivedCount_ + 1)) {
            return false;
        }
    }
    const int32_t declared = receiveBuffer_[0] + 256 * receiveBuffer_[1];
    if (declared > MaxPayload) {
        // The frame cannot be held, and skipping it would leave the stream out of step.
        DebugLog("NXEventsServer: a frame of %d bytes is longer than the buffer", declared);
        Disconnect(false);
        return false;
    }
    while (receivedCount_ < declared + 2) {
        if (!ReceiveInto(declared + 2)) {
            return false;
        }
    }
    payload = std::make_unique<uint8_t[]>(static_cast<std::size_t>(declared));
    std::copy_n(receiveBuffer_.data() + 2, declared, payload.get());
    length = declared;
    receivedCount_ = 0;
    return true;
}

void NXEventsServer::HandlePacket()
{
    std::unique_ptr<uint8_t[]> payload;
    int32_t length = 0;
    if (!ReceivePacket(payload, length)) {
        return;
    }
    lastActivityTime_ = GetTimeSeconds();
    if (length == 0) {
        DebugLog("NXEventsServer: dropped a frame without a packet");
        return;
    }
    switch (payload[0]) {
    case PacketRegistered:
        DebugLog("NXEventsServer Received ESPT_EventsServerRegistered");
        state_ = StateRegistered;
        break;
    case PacketListenerIdNotFound:
        DebugLog("NXEventsServer Received ESPT_ListenerIdNotFound");
        Disconnect(false);
        break;
    case PacketListenerIdNotFoundEntityDeleted:
        DebugLog("NXEventsServer Received ESPT_ListenerIdNotFoundEntityDeleted");
        Disconnect(true);
        break;
    case PacketNewEventAvailable:
        DebugLog("NXEventsServer Received ESPT_NewEventAvailable");
        HandleNewEvent(payload.get(), length);
        break;
    case PacketListenerRelocated:
        DebugLog("NXEventsServer Received ESPT_ListenerRelocated");
        HandleRelocation(payload.get(), length);
        break;
    default:
        break;
    }
}

void NXEventsServer::HandleNewEvent(const uint8_t* payload, int32_t length)
{
    if (length < static_cast<int32_t>(newEventHeader)) {
        DebugLog("NXEventsServer: dropped a new-event packet of %d bytes", length);
        return;
    }
    const uint32_t size = payload[1] + 256u * payload[2];
    if (size == 0) {
        DebugLog("Ignoring corrupt ESPT_NewEventAvailable with zero packet data size!");
        return;
    }
    uint32_t offset = newEventHeader;
    const std::unique_ptr<Event> event = DecodeEvent(payload, static_cast<uint32_t>(length), offset, size);
    if (event == nullptr) {
        return;
    }
    DebugLog("%s", WideToAnsi(event->ParametersTypeName.CStr()).Get());
    if (parent_ != nullptr) {
        parent_->OnEventReceived(event.get());
    }
}

void NXEventsServer::HandleRelocation(const uint8_t* payload, int32_t length)
{
    if (length < relocationLength) {
        DebugLog("NXEventsServer: dropped a relocation packet of %d bytes", length);
        return;
    }
    RegisterListenerResult target;
    target.EventsServerIP = IntToString(payload[1]) + u"." + IntToString(payload[2]) + u"." +
                            IntToString(payload[3]) + u"." + IntToString(payload[4]);
    target.EventsServerPort = payload[5] + 256 * payload[6];
    Initialize(parent_, target);
}

std::unique_ptr<Event> NXEventsServer::DecodeEvent(const uint8_t* payload, uint32_t payloadLength, uint32_t& offset,
                                                   uint32_t size)
{
    const uint32_t start = offset;
    // Neither the name nor the record is read past the event's data or the payload.
    const uint32_t end = std::min(payloadLength, start + size);
    String name;
    if (!BinaryReadString(name, payload, end, offset, 1)) {
        DebugLog("Ignorting a corrupt event!");
        return nullptr;
    }
    JsonObject* decoded = nullptr;
    const bool read = ParseEventPayload(decoded, name, payload, end, offset);
    const std::unique_ptr<JsonObject> parameters(decoded);
    if (!read || offset - start != size) {
        DebugLog("Ignorting a corrupt event!");
        return nullptr;
    }
    return std::make_unique<Event>(String(), parameters.get(), name);
}

void NXEventsServer::Disconnect(bool entityDeleted)
{
    Drop();
    if (parent_ != nullptr) {
        parent_->OnEventsServerDisconnected(entityDeleted);
    }
}

void NXEventsServer::Drop()
{
    socket_.reset();
    state_ = StateDisconnected;
    lastActivityTime_ = GetTimeSeconds();
    receivedCount_ = 0;
}

} // namespace NexluminaBootStrapper
