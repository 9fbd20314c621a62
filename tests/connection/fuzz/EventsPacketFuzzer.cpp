// libFuzzer target: the events-server client's packet reader. The input is what the events server
// sends once the client has registered, over a real loopback connection: frames of any declared
// length, packets of every type, events whose sizes and records disagree, a stream cut anywhere.
// The client is ticked until it has taken all it can; it must hand over no more events than the
// input has frames. A relocation is pointed back at this program's own listener, so that the
// client never connects anywhere else.
#include "base/Clock.h"
#include "connection/NXEventsServer.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "platform/DebugOutput.h"
#include "records/Event.h"
#include "records/EventsListenerRecords.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/SlowestFuzzInput.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

class Parent final : public EventsServerParent {
public:
    const Uuid& GetListenerIdRef() const override { return id_; }
    void OnEventReceived(Event* event) override
    {
        ++events;
        Check(event->Parameters != nullptr, "an event without parameters");
        static_cast<void>(event->Parameters->ToJsonString());
    }
    void OnEventsServerDisconnected(bool) override {}

    int events = 0;

private:
    Uuid id_{String(u"1-00112233445566778899aabbccddeeff")};
};

// The loopback listener that plays the events server; its port is the client's base port + 2.
class Listener {
public:
    Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        Check(::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socket_, 64) == 0 &&
                  ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
              "no loopback listener");
        port_ = ntohs(address.sin_port);
    }

    uint16_t BasePort() const { return static_cast<uint16_t>(port_ - 2); }
    // The client's connection; -1 when none comes within a second.
    int Accept() const
    {
        pollfd entry{socket_, POLLIN, 0};
        return ::poll(&entry, 1, 1000) == 1 ? ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
    // Closes what relocated clients left in the queue.
    void DropWaiting() const
    {
        for (int waiting; (waiting = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(waiting);
        }
    }

private:
    int socket_;
    uint16_t port_ = 0;
};

// Walks the frames as the client reads them: counts them, and points every relocation at the
// listener.
int PrepareFrames(std::vector<uint8_t>& stream, uint16_t basePort)
{
    int frames = 0;
    std::size_t at = 0;
    while (at + 2 <= stream.size()) {
        const std::size_t length = stream[at] + 256u * stream[at + 1];
        if (length > static_cast<std::size_t>(NXEventsServer::MaxPayload) || at + 2 + length > stream.size()) {
            break;
        }
        uint8_t* payload = stream.data() + at + 2;
        if (length >= 7 && payload[0] == NXEventsServer::PacketListenerRelocated) {
            const uint8_t loopback[] = {127, 0, 0, 1, static_cast<uint8_t>(basePort & 0xFF),
                                        static_cast<uint8_t>(basePort >> 8)};
            std::memcpy(payload + 1, loopback, sizeof loopback);
        }
        ++frames;
        at += 2 + length;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    // The client's log lines would only slow the run down.
    static const bool quiet = (Os::SetDebugOutputSink([](std::string_view) {}), true);
    static_cast<void>(quiet);
    static const Listener listener;
    std::vector<uint8_t> stream(data, data + size);
    const int frames = PrepareFrames(stream, listener.BasePort());

    Parent parent;
    NXEventsServer client;
    RegisterListenerResult reply;
    reply.EventsServerIP = String(u"127.0.0.1");
    reply.EventsServerPort = listener.BasePort();
    client.Initialize(&parent, reply);
    const int server = listener.Accept();
    Check(server >= 0, "the client did not connect");
    for (int tick = 0; tick < 1000 && client.GetState() == NXEventsServer::StateConnecting; ++tick) {
        client.Tick(0.033f);
    }
    Check(client.GetState() == NXEventsServer::StateRegisterSent, "the client did not register");

    ::fcntl(server, F_SETFL, O_NONBLOCK);
    if (!stream.empty()) {
        static_cast<void>(::send(server, stream.data(), stream.size(), MSG_NOSIGNAL));
    }
    ::shutdown(server, SHUT_WR);
    // One frame a tick at most, and the length bytes of each one at a time.
    for (std::size_t tick = 0; tick < stream.size() + 2; ++tick) {
        client.Tick(0.033f);
    }
    Check(parent.events <= frames, "more events than frames");
    ::close(server);
    listener.DropWaiting();
    return 0;
}
