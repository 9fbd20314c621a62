#pragma once

#include "tests/standin/StandinProcess.h"
#include "tests/support/HangLimit.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Standin {

using EventsBytes = std::vector<uint8_t>;

// One frame that a client sent, as the stand-in's events server recorded it.
struct EventsFrame {
    // The whole frame, its two length bytes included.
    EventsBytes raw;
    int32_t length = 0;
    // The payload's first byte; -1 for a frame of length 0.
    int32_t type = -1;
    // "register", "keepAlive", or empty for a type that no client sends.
    std::string kind;
    std::string listenerId;
    // A scripted registration gave that listener id out.
    bool knownListener = false;
    // Why the stand-in refused the frame (and closed the connection); empty when it did not.
    std::string fault;
    // The packets a register was answered with: "registered", "listenerIdNotFound", ...
    std::vector<std::string> answer;
};

// One connection of a client, in the order of arrival.
struct EventsConnection {
    int32_t index = 0;
    // Which of the stand-in's events servers took it (0 is the one a registration names by default).
    int32_t server = 0;
    uint16_t serverPort = 0;
    uint16_t clientPort = 0;
    bool open = false;
    // How it ended: "client closed", "client reset", "stand-in closed", "stand-in reset", "refused", ...
    std::string end;
    std::string fault;
    // The listener id of its register; empty before one.
    std::string listenerId;
    // A "registered" packet went out on it.
    bool registered = false;
    std::vector<EventsFrame> frames;
    // What arrived of a frame that is not complete yet.
    EventsBytes partialFrame;
    // The bytes of every send on it, one entry per send.
    std::vector<EventsBytes> sent;
};

// What a scripted registration reply holds.
struct EventsRegistration {
    std::string listenerId;
    std::string aesKey;
    // The RegisterListenerResult as the web service answers it ("Result" of the reply).
    std::string resultJson;
};

// The events server of a running stand-in, driven from a gtest through the control interface
// (README.md, "The events server"). The stand-in must outlive it. Every call throws
// std::runtime_error when the stand-in refuses it.
class StandinEventsServer {
public:
    // In the calls that take a connection: the newest open one.
    static constexpr int32_t newestOpen = -1;

    explicit StandinEventsServer(const StandinProcess& standin);

    // Where clients connect, and the base port that a registration reply names: Port() - 2.
    uint16_t Port() const { return port_; }
    uint16_t BasePort() const { return static_cast<uint16_t>(port_ - 2); }

    // Scripts the web service's next "Notifications" "RegisterListener" reply, pointing at this
    // server with a new listener id and AES key; options are further fields of events/registration
    // as a JSON object ("listenerId", "aesKey", "ip", "port", "server", "method", "always").
    EventsRegistration ScriptRegistration(std::string_view options = "{}") const;
    // The body of events/answers: how the next registers (or all of them) are answered.
    void ScriptAnswers(std::string_view answersJson) const;

    // Pushes a new-event packet: the event's name and its record's binary form, given as bytes or
    // described (a JSON array of fields, README.md).
    void PushEvent(std::string_view name, const EventsBytes& record, int32_t connection = newestOpen) const;
    void PushEventFields(std::string_view name, std::string_view fieldsJson, int32_t connection = newestOpen) const;
    // Sends the bytes as they stand. With a piece size, they go out in pieces of that many bytes;
    // stepped, only the first goes now and each SendNextPiece sends the next.
    void SendRaw(const EventsBytes& bytes, int32_t connection = newestOpen, int32_t pieceSize = 0,
                 bool stepped = false) const;
    // Sends the next held piece; returns how many are still held.
    int32_t SendNextPiece(int32_t connection = newestOpen) const;
    // The body of events/send, for what the calls above do not say (packets, piece lists, ...).
    void Send(std::string_view sendJson) const;
    // Ends a connection: an orderly close, or a reset.
    void Close(int32_t connection = newestOpen, bool reset = false) const;

    std::vector<EventsConnection> Connections() const;

    using Condition = std::function<bool(const std::vector<EventsConnection>&)>;
    // Looks at the recorded connections until done holds, calling between before each look (the
    // client's tick, when it runs on the test's thread); a look every few milliseconds, for at most
    // timeout. Returns what it saw last; throws std::runtime_error, with that, when time is up.
    std::vector<EventsConnection> WaitUntil(const Condition& done, const std::function<void()>& between = {},
                                            std::chrono::milliseconds timeout = Testing::hangLimit) const;
    // Until connection index exists; until it has sent a register (answered by then); until it
    // has sent count frames.
    EventsConnection WaitForConnection(int32_t index, const std::function<void()>& between = {},
                                       std::chrono::milliseconds timeout = Testing::hangLimit) const;
    EventsConnection WaitForRegister(int32_t index, const std::function<void()>& between = {},
                                     std::chrono::milliseconds timeout = Testing::hangLimit) const;
    EventsConnection WaitForFrames(int32_t index, size_t count, const std::function<void()>& between = {},
                                   std::chrono::milliseconds timeout = Testing::hangLimit) const;

private:
    std::string Post(std::string_view action, std::string_view json) const;

    const StandinProcess& standin_;
    uint16_t port_ = 0;
};

} // namespace NexluminaBootStrapper::Standin
