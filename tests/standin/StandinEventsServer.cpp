#include "tests/standin/StandinEventsServer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace NexluminaBootStrapper::Standin {
namespace {

// Ordered, so that a record's JSON keeps the members in the order the stand-in wrote them.
using OrderedJson = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The pause between two looks of WaitUntil; the time of the request itself comes on top.
constexpr auto pollInterval = std::chrono::milliseconds(2);

[[noreturn]] void FailEvents(const std::string& what)
{
    throw std::runtime_error("StandinEventsServer: " + what);
}

OrderedJson Parse(const std::string& text)
{
    // With exceptions off, bad text gives a discarded value, so the failure can be thrown as
    // std::runtime_error and can quote the text.
    OrderedJson parsed = OrderedJson::parse(text, nullptr, false);
    if (parsed.is_discarded())
        FailEvents("the stand-in's reply is not JSON: " + text);
    return parsed;
}

std::string Hex(const EventsBytes& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The reverse of Hex: "0aff" gives the bytes 10 and 255. Digits are taken in pairs, so a single
// one left at the end is ignored, and an empty text gives no bytes.
EventsBytes FromHex(const std::string& text)
{
    EventsBytes bytes;
    for (size_t at = 0; at + 1 < text.size(); at += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Null, or another value that is not a string, becomes empty; the member itself must still be
// there, as the callers fetch it with at().
std::string TextOrEmpty(const OrderedJson& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

EventsFrame ToFrame(const OrderedJson& given)
{
    EventsFrame frame;
    frame.raw = FromHex(given.at("raw").get<std::string>());
    frame.length = given.at("length").get<int32_t>();
    // A frame without a payload has no type byte, so a value that is not a number is expected here
    // and becomes -1.
    frame.type = given.at("type").is_number() ? given.at("type").get<int32_t>() : -1;
    frame.kind = TextOrEmpty(given.at("kind"));
    frame.listenerId = TextOrEmpty(given.at("listenerId"));
    frame.knownListener = given.at("knownListener").is_boolean() && given.at("knownListener").get<bool>();
    frame.fault = TextOrEmpty(given.at("fault"));
    // Anything but an array leaves the answer empty.
    if (given.at("answer").is_array())
        frame.answer = given.at("answer").get<std::vector<std::string>>();
    return frame;
}

EventsConnection ToConnection(const OrderedJson& given)
{
    EventsConnection connection;
    connection.index = given.at("index").get<int32_t>();
    connection.server = given.at("server").get<int32_t>();
    connection.serverPort = given.at("serverPort").get<uint16_t>();
    connection.clientPort = given.at("clientPort").get<uint16_t>();
    connection.open = given.at("open").get<bool>();
    connection.end = TextOrEmpty(given.at("end"));
    connection.fault = TextOrEmpty(given.at("fault"));
    connection.listenerId = TextOrEmpty(given.at("listenerId"));
    connection.registered = given.at("registered").get<bool>();
    for (const OrderedJson& frame : given.at("frames"))
        connection.frames.push_back(ToFrame(frame));
    // Kept apart from frames, so that a count of frames takes in complete ones only.
    connection.partialFrame = FromHex(given.at("partialFrame").get<std::string>());
    for (const OrderedJson& sent : given.at("sent"))
        connection.sent.push_back(FromHex(sent.get<std::string>()));
    return connection;
}

OrderedJson WithConnection(OrderedJson body, int32_t connection)
{
    if (connection != StandinEventsServer::newestOpen)
        body["connection"] = connection;
    return body;
}

// The text for a wait that ran out, such as "2 connections; #0 client closed, 1 frames; #1 open, 0
// frames".
std::string Describe(const std::vector<EventsConnection>& connections)
{
    std::string text = std::to_string(connections.size()) + " connections";
    for (const EventsConnection& connection : connections) {
        text += "; #" + std::to_string(connection.index) + (connection.open ? " open" : " " + connection.end) + ", "
            + std::to_string(connection.frames.size()) + " frames";
        if (!connection.fault.empty())
            text += ", fault: " + connection.fault;
    }
    return text;
}

} // namespace

StandinEventsServer::StandinEventsServer(const StandinProcess& standin)
    : standin_(standin),
      port_(Parse(standin.Get("events/servers")).at(0).at("port").get<uint16_t>())
{
}

std::string StandinEventsServer::Post(std::string_view action, std::string_view json) const
{
    return standin_.Post("events/" + std::string(action), json);
}

EventsRegistration StandinEventsServer::ScriptRegistration(std::string_view options) const
{
    const OrderedJson reply = Parse(Post("registration", options));
    // The result is dumped in the member order of the reply, which lets a test compare it as text
    // with what the web service sends.
    return {reply.at("listenerId").get<std::string>(), reply.at("aesKey").get<std::string>(),
            reply.at("result").dump()};
}

void StandinEventsServer::ScriptAnswers(std::string_view answersJson) const
{
    Post("answers", answersJson);
}

void StandinEventsServer::PushEvent(std::string_view name, const EventsBytes& record, int32_t connection) const
{
    const OrderedJson packet = {{"packet", "newEventAvailable"}, {"name", name}, {"record", Hex(record)}};
    Post("send", WithConnection({{"packets", OrderedJson::array({packet})}}, connection).dump());
}

void StandinEventsServer::PushEventFields(std::string_view name, std::string_view fieldsJson,
                                          int32_t connection) const
{
    // The fields are parsed first so that they go in as JSON; passed as text, they would arrive as
    // one quoted string.
    const OrderedJson packet = {{"packet", "newEventAvailable"}, {"name", name}, {"fields", Parse(std::string(fieldsJson))}};
    Post("send", WithConnection({{"packets", OrderedJson::array({packet})}}, connection).dump());
}

void StandinEventsServer::SendRaw(const EventsBytes& bytes, int32_t connection, int32_t pieceSize,
                                  bool stepped) const
{
    OrderedJson body = {{"hex", Hex(bytes)}, {"step", stepped}};
    // Zero, the default, or a negative size leaves "pieces" out of the request.
    if (pieceSize > 0)
        body["pieces"] = pieceSize;
    Post("send", WithConnection(body, connection).dump());
}

int32_t StandinEventsServer::SendNextPiece(int32_t connection) const
{
    // The count comes from the reply: after a stepped send of three pieces, the first call gives 1
    // and the second 0.
    return Parse(Post("continue", WithConnection(OrderedJson::object(), connection).dump())).at("held").get<int32_t>();
}

void StandinEventsServer::Send(std::string_view sendJson) const
{
    Post("send", sendJson);
}

void StandinEventsServer::Close(int32_t connection, bool reset) const
{
    Post("close", WithConnection({{"end", reset ? "reset" : "close"}}, connection).dump());
}

std::vector<EventsConnection> StandinEventsServer::Connections() const
{
    std::vector<EventsConnection> connections;
    for (const OrderedJson& connection : Parse(standin_.Get("events/connections")))
        connections.push_back(ToConnection(connection));
    return connections;
}

// Each round runs between, fetches the record and tests it, and only then checks the time. So
// there is at least one look even with a timeout of zero, and a condition met on a late look still
// counts.
std::vector<EventsConnection> StandinEventsServer::WaitUntil(const Condition& done,
                                                             const std::function<void()>& between,
                                                             std::chrono::milliseconds timeout) const
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (between)
            between();
        std::vector<EventsConnection> connections = Connections();
        if (done(connections))
            return connections;
        if (Clock::now() >= deadline)
            FailEvents("the events server did not get there in " + std::to_string(timeout.count()) + " ms; it saw "
                 + Describe(connections));
        std::this_thread::sleep_for(pollInterval);
    }
}

EventsConnection StandinEventsServer::WaitForFrames(int32_t index, size_t count,
                                                    const std::function<void()>& between,
                                                    std::chrono::milliseconds timeout) const
{
    // The bounds are part of the condition, since the connection may not exist yet. WaitUntil
    // returns only a list that passed it, which makes the indexing below valid; a negative index
    // never passes and runs into the timeout.
    const auto has = [index, count](const std::vector<EventsConnection>& connections) {
        return index >= 0 && static_cast<size_t>(index) < connections.size()
            && connections[static_cast<size_t>(index)].frames.size() >= count;
    };
    return WaitUntil(has, between, timeout)[static_cast<size_t>(index)];
}

EventsConnection StandinEventsServer::WaitForConnection(int32_t index, const std::function<void()>& between,
                                                        std::chrono::milliseconds timeout) const
{
    // A count of zero is met by any connection that exists, even one that has sent nothing.
    return WaitForFrames(index, 0, between, timeout);
}

EventsConnection StandinEventsServer::WaitForRegister(int32_t index, const std::function<void()>& between,
                                                      std::chrono::milliseconds timeout) const
{
    const auto registered = [index](const std::vector<EventsConnection>& connections) {
        if (index < 0 || static_cast<size_t>(index) >= connections.size())
            return false;
        const auto& frames = connections[static_cast<size_t>(index)].frames;
        // Looks through all the frames, so a register is found even when it was not the first one
        // sent.
        return std::any_of(frames.begin(), frames.end(), [](const EventsFrame& frame) {
            return frame.kind == "register";
        });
    };
    return WaitUntil(registered, between, timeout)[static_cast<size_t>(index)];
}

} // namespace NexluminaBootStrapper::Standin
