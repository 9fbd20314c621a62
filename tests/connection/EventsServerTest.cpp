#include "base/TextConversion.h"
#include "connection/NXEventsServer.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "platform/Clock.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"
#include "records/Event.h"
#include "records/EventsListenerRecords.h"
#include "tests/standin/StandinEventsServer.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/HangLimit.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

using Standin::EventsBytes;
using Standin::EventsConnection;
using Standin::StandinEventsServer;
using Standin::StandinProcess;

constexpr char listenerIdText[] = "1-00112233445566778899aabbccddeeff";

// The connection's side as the client sees it: the listener id, and what the client reports.
class RecordingParent final : public EventsServerParent {
public:
    explicit RecordingParent(const std::string& listenerId) : listenerId_(String(listenerId.c_str())) {}

    const Uuid& GetListenerIdRef() const override { return listenerId_; }
    void OnEventReceived(Event* event) override
    {
        // Reduces the event to "<type name> <parameters as JSON>" during the call, so nothing of
        // the event itself is kept and tests can compare plain strings.
        events.push_back(Narrow(event->ParametersTypeName) + " " + Narrow(event->Parameters->ToJsonString()));
    }
    // One entry per call, so a comparison with {false} also proves that the client reported the
    // loss exactly once.
    void OnEventsServerDisconnected(bool entityDeleted) override { disconnects.push_back(entityDeleted); }

    std::vector<std::string> events;
    std::vector<bool> disconnects;

private:
    Uuid listenerId_;
};

// A frame of the events server: the payload's length, then the payload.
EventsBytes Frame(const EventsBytes& payload)
{
    Testing::ByteWriter writer;
    // The length counts the payload alone, not its own two bytes, and has to fit 16 bits.
    writer.U16(static_cast<uint16_t>(payload.size())).Raw(payload);
    return writer.Get();
}

// The payload of a new-event packet with the given data size.
EventsBytes NewEvent(const std::string& name, const EventsBytes& record, uint16_t size)
{
    Testing::ByteWriter writer;
    // The size is written as given, whatever the record's real length, so that a test can make a
    // packet whose size is wrong.
    writer.U8(NXEventsServer::PacketNewEventAvailable).U16(size).Name(name);
    EventsBytes payload = writer.Get();
    payload.insert(payload.end(), record.begin(), record.end());
    return payload;
}

EventsBytes NewEvent(const std::string& name, const EventsBytes& record)
{
    // The data is the name's length byte, the name and the record. For
    // "TestUserCommandNotification" with the text "jump" that is 1 + 27 + 6 = 34.
    return NewEvent(name, record, static_cast<uint16_t>(1 + name.size() + record.size()));
}

// A record of one text field: its 2-byte byte count and the bytes.
EventsBytes TextRecord(const std::string& text)
{
    Testing::ByteWriter writer;
    writer.Text(text);
    return writer.Get();
}

EventsBytes Cat(EventsBytes first, const EventsBytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The data bytes that this process's TCP socket bound to the local port has sent so far, each
// counted once, as the kernel counts them; nothing when no such socket is open.
std::optional<uint64_t> BytesSentFrom(uint16_t localPort)
{
    // Goes through the process's open descriptors, since the client does not hand out its socket;
    // the entries' names are the descriptor numbers.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // getsockname fails for descriptors that are no sockets, such as files, and those are
        // passed over. The port comes in network byte order, hence ntohs.
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != localPort) {
            continue;
        }
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
            // The kernel's sent count includes retransmitted bytes, which the receiver records
            // once; without the subtraction TakenIn could wait for bytes that never come.
            return info.tcpi_bytes_sent - info.tcpi_bytes_retrans;
        }
    }
    return std::nullopt;
}

// What the stand-in took in on the connection: its whole frames and the start of the next.
uint64_t BytesRecorded(const EventsConnection& connection)
{
    // A frame's raw bytes include its length prefix, so this total can be compared with the
    // socket's byte count from BytesSentFrom.
    uint64_t bytes = connection.partialFrame.size();
    for (const Standin::EventsFrame& frame : connection.frames) {
        bytes += frame.raw.size();
    }
    return bytes;
}

// One stand-in per suite, reset before every test; the client runs on a manual clock.
class EventsServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<StandinProcess>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override { standin_->Post("reset", "{}"); }

    static const StandinProcess& Standin() { return *standin_; }

    // Points the client at the stand-in's events server with a registration it scripted.
    void Connect(const std::string& options = "{}")
    {
        // Leaves the object open so that the options can be joined on: {"port":0} loses its first
        // brace and becomes ,"port":0} after the listener id. Options other than "{}" therefore
        // have to start with the brace and hold at least one field.
        std::string fields = R"({"listenerId":")" + std::string(listenerIdText) + "\"";
        fields += options == "{}" ? "}" : "," + options.substr(1);
        const auto registration = events_.ScriptRegistration(fields);
        const JsonObject result(String(registration.resultJson.c_str()));
        client_.Initialize(&parent_, RegisterListenerResult(&result));
    }

    // The frame time passed here does not move clock_, so any number of ticks can go by without
    // bringing a timeout nearer.
    void Tick() { client_.Tick(0.033f); }
    // Ticks (a little real time apart) until the condition holds; fails when it never does.
    template <class Condition>
    void TickUntil(const Condition& done)
    {
        // The limit uses the real steady clock; clock_ stands still during the loop and would
        // never reach a deadline.
        const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
        while (!done()) {
            // A fatal assertion leaves just this function, so the calling test still runs on after
            // the failure.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the client did not get there";
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Connects, registers and has the stand-in confirm it.
    void Register()
    {
        Connect();
        // The client sends its registration while it is ticked, so the wait has to tick it from
        // the callback.
        events_.WaitForRegister(0, [this] { Tick(); });
        TickUntil([this] { return client_.IsRegistered(); });
    }
    std::vector<EventsConnection> Connections() const { return events_.Connections(); }
    // The connection as the stand-in recorded it once it had taken in every byte that the client's
    // socket had sent on it: whatever the client sent by now is in the record.
    EventsConnection TakenIn(int32_t index) const
    {
        const std::optional<uint64_t> sent = BytesSentFrom(events_.WaitForConnection(index).clientPort);
        EXPECT_TRUE(sent) << "no socket of the client's link";
        return events_
            .WaitUntil([&](const std::vector<EventsConnection>& all) {
                // Without a byte count there is nothing to wait for; the expectation above has
                // failed by then, and the wait ends at once.
                return !sent || BytesRecorded(all.at(static_cast<std::size_t>(index))) >= *sent;
            })
            .at(static_cast<std::size_t>(index));
    }

    Os::ManualClock clock_{1000.0};
    Os::ScopedTimeSource timeSource_{clock_};
    Os::DebugOutputCapture log_;
    StandinEventsServer events_{Standin()};
    RecordingParent parent_{listenerIdText};
    NXEventsServer client_;

private:
    static inline std::unique_ptr<StandinProcess> standin_;
};

// The stand-in records what arrives on its own thread: a short real pause lets it catch up
// before a test checks that nothing arrived on a link that the client should not have opened.
void LetTheStandinCatchUp()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(EventsServerTest, RegistersWithTheListenerIdAndKeepsTheLinkAliveAfterThirtySecondsOfSilence)
{
    Register();
    const std::string id = listenerIdText;
    ASSERT_EQ(id.size(), 34u);
    // The length 0x23, low byte first, is 35: one byte of packet type and the 34 characters of the
    // id. Type 0 registers and type 1 keeps the link alive.
    const EventsBytes registerFrame = Cat({0x23, 0x00, 0x00}, EventsBytes(id.begin(), id.end()));
    const EventsBytes keepAliveFrame = Cat({0x23, 0x00, 0x01}, EventsBytes(id.begin(), id.end()));
    EXPECT_EQ(Connections().at(0).frames.at(0).raw, registerFrame);
    EXPECT_EQ(Connections().at(0).serverPort, events_.Port());

    // Lands exactly on the limit, which must not yet count as passed; the extra 0.01 s below takes
    // the silence beyond it.
    clock_.Advance(NXEventsServer::KeepAliveSeconds);
    Tick();
    // TakenIn first waits for all the bytes that the socket has sent, so a count of one proves
    // that no keep-alive went out, not that it is late.
    EXPECT_EQ(TakenIn(0).frames.size(), 1u) << "exactly 30 s of silence sends nothing yet";

    clock_.Advance(0.01);
    Tick();
    const EventsConnection connection = events_.WaitForFrames(0, 2);
    EXPECT_EQ(connection.frames.at(1).raw, keepAliveFrame);
    EXPECT_EQ(connection.frames.at(1).fault, "");

    // The keep-alive counts as activity: the next one follows 30 s after it.
    clock_.Advance(NXEventsServer::KeepAliveSeconds - 0.02);
    // It is now 29.98 s since the keep-alive; the 0.03 s added next makes 30.01 s, which is past
    // the limit.
    Tick();
    EXPECT_EQ(TakenIn(0).frames.size(), 2u);
    clock_.Advance(0.03);
    Tick();
    EXPECT_EQ(events_.WaitForFrames(0, 3).frames.at(2).raw, keepAliveFrame);
    EXPECT_TRUE(parent_.disconnects.empty());
}

TEST_F(EventsServerTest, APortThatGivesNoPortOpensNothing)
{
    for (const char* port : {"0", "-5", "65534"}) {
        SCOPED_TRACE(port);
        Connect(std::string(R"({"port":)") + port + "}");
        const auto lines = log_.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "NXEventsServer::Initialize INVALID PORT"), lines.end());
        Tick();
        EXPECT_FALSE(client_.IsConnected());
    }
    // With no link there is no socket whose bytes could be counted, so TakenIn cannot serve here
    // and a pause has to do.
    LetTheStandinCatchUp();
    EXPECT_TRUE(Connections().empty());
}

TEST_F(EventsServerTest, AFrameArrivingOneBytePerTickIsHandledOnceWhole)
{
    Register();
    const EventsBytes frame = Frame(NewEvent("TestUserCommandNotification", TextRecord("jump")));
    // Sends the first byte alone and holds the others back until SendNextPiece asks for them.
    events_.SendRaw(frame, StandinEventsServer::newestOpen, 1, true);
    // The frame has 39 bytes: 2 of length, 1 of type, 2 of data size and 34 of data. The loop
    // ticks after each of the first 38 and finds no event, and its last pass sends the 39th.
    for (std::size_t sent = 1; sent < frame.size(); ++sent) {
        Tick();
        ASSERT_TRUE(parent_.events.empty()) << "after " << sent << " bytes";
        events_.SendNextPiece();
    }
    TickUntil([this] { return !parent_.events.empty(); });
    EXPECT_EQ(parent_.events, std::vector<std::string>{R"(TestUserCommandNotification { "Command" : "jump" })"});
}

TEST_F(EventsServerTest, TwoFramesSentBackToBackAreHandledInTwoTicks)
{
    Register();
    events_.SendRaw(Cat(Frame(NewEvent("TestUserCommandNotification", TextRecord("one"))),
                        Frame(NewEvent("TestUserCommandNotification", TextRecord("two")))));
    TickUntil([this] { return !parent_.events.empty(); });
    // A tick handles one frame at most: the second is left for the next tick although both were
    // sent together.
    ASSERT_EQ(parent_.events.size(), 1u);
    Tick();
    EXPECT_EQ(parent_.events, (std::vector<std::string>{R"(TestUserCommandNotification { "Command" : "one" })",
                                                        R"(TestUserCommandNotification { "Command" : "two" })"}));
}

TEST_F(EventsServerTest, PacketsOfNoHandledTypeCountAsTrafficForTheKeepAlive)
{
    Register();
    clock_.Advance(20.0);
    // The first payload byte is the packet type, here 5, 7 and 8, none of which leads to an event
    // or a disconnect.
    events_.SendRaw(Cat(Frame({5}), Cat(Frame({7, 1, 2}), Frame({8, 0xff}))));
    // One tick for each packet, as a tick handles one frame.
    for (int packet = 0; packet < 3; ++packet) {
        Tick();
    }
    // Now 45 s after the registration but 25 s after the packets: a keep-alive here would mean
    // that the packets had not counted as traffic.
    clock_.Advance(25.0);
    Tick();
    EXPECT_EQ(TakenIn(0).frames.size(), 1u) << "25 s after the last packet";
    clock_.Advance(5.01);
    Tick();
    EXPECT_EQ(events_.WaitForFrames(0, 2).frames.at(1).kind, "keepAlive");
    EXPECT_TRUE(parent_.disconnects.empty());
    EXPECT_TRUE(parent_.events.empty());
}

TEST_F(EventsServerTest, ARegistrationTheServerNeverConfirmsIsDroppedAfterSixtySeconds)
{
    events_.ScriptAnswers(R"({"answers":[{"packets":[]}]})");
    Connect();
    events_.WaitForRegister(0, [this] { Tick(); });
    // Exactly at the limit the client still waits; the next 0.01 s ends the wait.
    clock_.Advance(NXEventsServer::RegistrationTimeoutSeconds);
    Tick();
    EXPECT_TRUE(parent_.disconnects.empty());
    EXPECT_EQ(client_.GetState(), NXEventsServer::StateRegisterSent);
    clock_.Advance(0.01);
    Tick();
    EXPECT_EQ(parent_.disconnects, std::vector<bool>{false});
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_EQ(client_.GetState(), NXEventsServer::StateDisconnected);
}

TEST_F(EventsServerTest, TheServersRefusalsDisconnectWithOrWithoutTheEntityDeletedFlag)
{
    struct Case {
        const char* packet;
        bool entityDeleted;
        const char* logLine;
    };
    for (const Case& c : {Case{"listenerIdNotFound", false, "NXEventsServer Received ESPT_ListenerIdNotFound"},
                          Case{"listenerIdNotFoundEntityDeleted", true,
                               "NXEventsServer Received ESPT_ListenerIdNotFoundEntityDeleted"}}) {
        SCOPED_TRACE(c.packet);
        SetUp();
        parent_.disconnects.clear();
        events_.ScriptAnswers(std::string(R"({"answers":[{"packets":[{"packet":")") + c.packet + R"("}]}]})");
        Connect();
        TickUntil([this] { return !parent_.disconnects.empty(); });
        EXPECT_EQ(parent_.disconnects, std::vector<bool>{c.entityDeleted});
        EXPECT_FALSE(client_.IsConnected());
        const auto lines = log_.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end());
    }
}

TEST_F(EventsServerTest, ARelocationMovesTheClientToTheNamedServerWhereItRegistersAgain)
{
    Register();
    // The second server has to accept connections before the relocation names it, or the client
    // would find no one to register with.
    Standin().Post("events/servers", R"({"accepting":true})");
    events_.Send(R"({"packets":[{"packet":"listenerRelocated","server":1}]})");
    const EventsConnection moved = events_.WaitForRegister(1, [this] { Tick(); });
    EXPECT_EQ(moved.server, 1);
    EXPECT_EQ(moved.frames.at(0).listenerId, listenerIdText);
    TickUntil([this] { return client_.IsRegistered(); });
    // Leaving the first server for the named one is no loss, so the parent must not hear of a
    // disconnect.
    EXPECT_TRUE(parent_.disconnects.empty());
}

// The loss is seen when it comes, not at the next keep-alive: the clock does not move here.
TEST_F(EventsServerTest, APeerThatClosesEndsInADisconnectAtOnceWithoutKillingTheProcess)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        SetUp();
        parent_.disconnects.clear();
        Register();
        events_.Close(StandinEventsServer::newestOpen, reset);
        TickUntil([this] { return !parent_.disconnects.empty(); });
        EXPECT_EQ(parent_.disconnects, std::vector<bool>{false});
        EXPECT_FALSE(client_.IsConnected());
    }
}

TEST_F(EventsServerTest, AConnectThatFailsOrNeverCompletesIsGivenUpAfterThirtySeconds)
{
    // Server 1 takes no connections from here on, so a connect to it stays pending.
    const std::string stalled = Standin().Post("events/servers", R"({"accepting":false})");
    struct Case {
        const char* what;
        std::string options;
    };
    for (const Case& c : {Case{"stalled", R"({"server":1})"},
                          Case{"refused", R"({"port":)" + std::to_string(events_.BasePort() - 2) + "}"}}) {
        SCOPED_TRACE(c.what);
        parent_.disconnects.clear();
        Connect(c.options);
        // Ticks with the clock standing still: even the refused connect must not be reported
        // before its time is up.
        for (int i = 0; i < 20; ++i) {
            Tick();
        }
        EXPECT_FALSE(client_.IsConnected());
        clock_.Advance(NXEventsServer::ConnectTimeoutSeconds);
        Tick();
        // Both cases share the limit and its edge: at exactly the timeout nothing is reported, and
        // just after it comes one disconnect.
        EXPECT_TRUE(parent_.disconnects.empty());
        clock_.Advance(0.01);
        Tick();
        EXPECT_EQ(parent_.disconnects, std::vector<bool>{false});
    }
}

TEST_F(EventsServerTest, MalformedFramesAndEventsAreDroppedAndTheLinkStays)
{
    const EventsBytes jump = TextRecord("jump");
    const std::string name = "TestUserCommandNotification";
    Testing::ByteWriter longName;
    // Announces 10 bytes of data and a name of 50 characters, then gives 4 of them.
    longName.U8(NXEventsServer::PacketNewEventAvailable).U16(10).U8(50).Raw("Test");
    struct Case {
        const char* what;
        EventsBytes frame;
        const char* logLine;
    };
    // The right data size for the "jump" event is 1 + 27 + 6 = 34, so the sizes 35 and 33 miss it
    // by one on either side. Each logLine is compared as a whole line and has to match the
    // client's output letter for letter.
    const std::vector<Case> cases = {
        {"a frame without a packet", {0, 0}, "NXEventsServer: dropped a frame without a packet"},
        {"a data size one byte more than the event", Frame(NewEvent(name, jump, 1 + 27 + 6 + 1)),
         "Ignorting a corrupt event!"},
        {"a data size one byte less than the event", Frame(NewEvent(name, jump, 1 + 27 + 6 - 1)),
         "Ignorting a corrupt event!"},
        {"a data size past the payload", Frame(NewEvent(name, jump, 500)), "Ignorting a corrupt event!"},
        {"a zero data size", Frame(NewEvent(name, jump, 0)),
         "Ignoring corrupt ESPT_NewEventAvailable with zero packet data size!"},
        {"a record short of its fields", Frame(NewEvent("GameSessionReady", TextRecord("1-00"))),
         "Ignorting a corrupt event!"},
        {"a name longer than the data", Frame(longName.Get()), "Ignorting a corrupt event!"},
        {"a new-event packet without its size", Frame({6, 1}), "NXEventsServer: dropped a new-event packet of 2 bytes"},
        {"a relocation without its port", Frame({9, 127, 0, 0, 1}),
         "NXEventsServer: dropped a relocation packet of 5 bytes"},
    };
    Register();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parent_.events.clear();
        // The good event follows directly in the same send. It arrives intact only if the client
        // skipped the bad frame by exactly its length, which shows that reading stayed in step.
        events_.SendRaw(Cat(c.frame, Frame(NewEvent(name, TextRecord("after")))));
        TickUntil([this] { return !parent_.events.empty(); });
        EXPECT_EQ(parent_.events, std::vector<std::string>{R"(TestUserCommandNotification { "Command" : "after" })"});
        const auto lines = log_.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end());
    }
    EXPECT_TRUE(client_.IsRegistered());
    EXPECT_TRUE(parent_.disconnects.empty());
}

TEST_F(EventsServerTest, AnEventOfNoKnownNameIsDeliveredWithEmptyParameters)
{
    Register();
    events_.SendRaw(Frame(NewEvent("NoSuchEvent", {})));
    TickUntil([this] { return !parent_.events.empty(); });
    // The expected text comes from an empty JsonObject, so the test does not depend on how one is
    // written out.
    EXPECT_EQ(parent_.events, std::vector<std::string>{"NoSuchEvent " + Narrow(JsonObject().ToJsonString())});
}

TEST_F(EventsServerTest, TheLongestFrameIsTakenAndALongerOneDisconnects)
{
    Register();
    EventsBytes longest(NXEventsServer::MaxPayload, 0xee);
    // Type 5 leads to no event, so the length alone is under test.
    longest[0] = 5;
    // The event behind the longest frame shows that the frame was read to its end.
    events_.SendRaw(Cat(Frame(longest), Frame(NewEvent("TestUserCommandNotification", TextRecord("x")))));
    TickUntil([this] { return !parent_.events.empty(); });
    EXPECT_TRUE(parent_.disconnects.empty());

    // Announces 0x27ff = 10239 bytes and sends a single one: the client has to give up on the
    // length alone, as the rest never comes.
    events_.SendRaw({0xff, 0x27, 5});
    TickUntil([this] { return !parent_.disconnects.empty(); });
    EXPECT_EQ(parent_.disconnects, std::vector<bool>{false});
    EXPECT_FALSE(client_.IsConnected());
}

} // namespace
} // namespace NexluminaBootStrapper
