#include "tests/standin/LoopbackHttp.h"
#include "tests/standin/StandinEventsServer.h"
#include "tests/standin/UniqueFd.h"

#include "json/JsonObject.h"
#include "records/AvailableSessionRecords.h"
#include "records/PartyAndMessageRecords.h"
#include "support/ByteWriter.h"
#include "tests/support/HangLimit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Standin {
namespace {

using namespace std::chrono_literals;

constexpr const char* listenerId = "1-00112233445566778899aabbccddeeff";

// A client of the events server on a blocking socket whose reads give up after 5 s.
class Client {
public:
    explicit Client(uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const timeval timeout{5, 0};
        ::setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the events server");
    }

    // A failed ASSERT leaves only this function, not the test that called it; the test goes on
    // with the failure recorded.
    void Send(const EventsBytes& bytes) const
    {
        ASSERT_EQ(::send(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // A stream may hand over fewer bytes than asked for, so this reads on until count is reached.
    // An end of the stream, an error or the receive timeout throws instead of returning a short
    // result.
    EventsBytes Read(size_t count) const
    {
        EventsBytes bytes(count);
        size_t have = 0;
        while (have < count) {
            const ssize_t got = ::recv(socket_.Get(), bytes.data() + have, count - have, 0);
            if (got <= 0)
                throw std::runtime_error("the events server sent only " + std::to_string(have) + " bytes");
            have += static_cast<size_t>(got);
        }
        return bytes;
    }

    EventsBytes ReadFrame() const
    {
        EventsBytes frame = Read(2);
        // The two length bytes come low byte first and do not count themselves: 06 00 announces 6
        // more bytes, and the returned frame has 8.
        const EventsBytes payload = Read(frame[0] + 256u * frame[1]);
        frame.insert(frame.end(), payload.begin(), payload.end());
        return frame;
    }

    // Waits for a byte, the end or the timeout. Only an orderly close gives 0; a reset or a
    // timeout gives -1 and so false. A byte that does arrive is consumed.
    bool AtEnd() const
    {
        uint8_t byte = 0;
        return ::recv(socket_.Get(), &byte, 1, 0) == 0;
    }

private:
    UniqueFd socket_;
};

EventsBytes ClientFrame(uint8_t type, const std::string& text)
{
    Testing::ByteWriter writer;
    // The length covers the type byte and the text: the 34 characters of listenerId give 35, in a
    // frame of 37 bytes.
    writer.U16(static_cast<uint16_t>(text.size() + 1)).U8(type).Raw(text);
    return writer.Get();
}

// Gives the JSON of a payload that the reader accepts and uses up entirely. Bytes left over give
// nullopt, so a description that produces too much fails like one that cannot be read.
template <class Readable>
std::optional<std::u16string> DecodeWhole(const EventsBytes& payload, uint32_t offset)
{
    Readable readable;
    if (!Testing::DeserializeExact(readable, payload, offset) || offset != payload.size())
        return std::nullopt;
    return std::u16string(readable.ToJsonString().View());
}

struct DescribedRecord {
    const char* what;
    const char* fields;
    std::function<std::optional<std::u16string>(const EventsBytes&, uint32_t)> decode;
    std::u16string json;
};

TEST(StandinEventsServer, RegistersAClientAndSendsItWhatTheTestPushes)
{
    const StandinProcess standin;
    const StandinEventsServer events(standin);
    const EventsRegistration registration =
        events.ScriptRegistration(std::string(R"({"listenerId":")") + listenerId + R"("})");
    EXPECT_EQ(registration.listenerId, listenerId);
    EXPECT_EQ(registration.aesKey.size(), 96u);

    const std::string call = R"({"webObject":"Notifications","clientKey":"3-0123456789abcdef0123456789abcdef",)"
                             R"("method":"RegisterListener","params":[[],"Windows",-1,true,true,null,null],"id":0})";
    // Makes the call a client would make, so the scripted registration is checked as it arrives
    // over the web service and not only as the control interface reported it.
    const LoopbackHttpReply reply =
        LoopbackHttpExchange(standin.Port(), "POST", "/WebObjects.ashx?CompEncInBody=1", call, Testing::hangLimit);
    ASSERT_EQ(reply.status, 200);
    // The explicit size of 2 is needed: built from the literal alone, the string would stop at its
    // first zero byte and be empty.
    EXPECT_EQ(reply.body, std::string("\0\0", 2) + R"({"Result":)" + registration.resultJson + "}");
    const auto result = nlohmann::json::parse(registration.resultJson);
    EXPECT_EQ(result.at("EventsServerPort").get<int>(), events.BasePort());
    EXPECT_EQ(events.BasePort() + 2, events.Port());

    const Client client(events.Port());
    const EventsBytes registerFrame = ClientFrame(0, listenerId);
    client.Send(registerFrame);
    const EventsConnection connection = events.WaitForRegister(0);
    ASSERT_EQ(connection.frames.size(), 1u);
    EXPECT_EQ(connection.frames[0].raw, registerFrame);
    EXPECT_EQ(connection.frames[0].answer, std::vector<std::string>{"registered"});
    EXPECT_TRUE(connection.frames[0].knownListener);
    EXPECT_TRUE(connection.registered);
    // The "registered" packet: length 1, then its type byte 2. It has to be read here, or the loop
    // below would take it for the first pushed event.
    EXPECT_EQ(client.Read(3), (EventsBytes{0x01, 0x00, 0x02}));

    // What the stand-in builds from a description is what the system's own readers take.
    const DescribedRecord records[] = {
        {"a Message",
         R"([{"uuid":"3-000102030405060708090a0b0c0d0e0f"},{"uuid":"0-00000000000000000000000000000001"},)"
         R"({"uuid":"255-ffffffffffffffffffffffffffffffff"},{"dateTime":1234.9},{"enum":7},{"string":"h\u00e9"},)"
         R"({"bool":true},{"int32":-5}])",
         DecodeWhole<Message>,
         u"{ \"Id\" : { \"Shard\" : 3 , \"Id\" : \"000102030405060708090a0b0c0d0e0f\" } , "
         u"\"FromId\" : { \"Shard\" : 0 , \"Id\" : \"00000000000000000000000000000001\" } , "
         u"\"ToId\" : { \"Shard\" : 255 , \"Id\" : \"ffffffffffffffffffffffffffffffff\" } , "
         u"\"SentAt\" : \"\\/Date(1234)\\/\" , \"Type\" : 7 , \"Content\" : \"h\u00e9\" , \"Read\" : true , "
         u"\"Status\" : -5 }"},
        {"a list of nested records",
         R"([{"uuid":"1-0000000000000000000000000000000a"},{"int32":30},{"list":[)"
         R"({"record":[{"uuid":"1-0000000000000000000000000000000b"},{"string":"Ann"},)"
         R"({"uuid":"1-0000000000000000000000000000000c"},{"int32":3},{"int32":1},{"string":""}]}]}])",
         DecodeWhole<AvailableUserRequestData>,
         u"{ \"UserId\" : { \"Shard\" : 1 , \"Id\" : \"0000000000000000000000000000000a\" } , \"TimeOut\" : 30 , "
         u"\"AvailablePartyUserDatas\" : [{ "
         u"\"UserId\" : { \"Shard\" : 1 , \"Id\" : \"0000000000000000000000000000000b\" } , \"GamerName\" : \"Ann\" , "
         u"\"UserSessionId\" : { \"Shard\" : 1 , \"Id\" : \"0000000000000000000000000000000c\" } , "
         u"\"Rank\" : 3 , \"PulledPartyUserState\" : 1 , \"GamerPicture\" : \"\" }] }"},
        {"a generic object",
         R"([{"object":[{"name":"n","int16":-2},{"name":"s","string":"x"},{"name":"o","object":[)"
         R"({"name":"b","bool":true}]},{"name":"u","uuid":"2-000000000000000000000000000000ff"}]}])",
         DecodeWhole<JsonObject>,
         u"{ \"n\" : -2 , \"s\" : \"x\" , \"o\" : { \"b\" : true } , "
         u"\"u\" : { \"Shard\" : 2 , \"Id\" : \"000000000000000000000000000000ff\" } }"},
    };
    // The readers also show how values are carried: the dateTime 1234.9 of the first record comes
    // back as 1234, without its fraction.
    for (const DescribedRecord& record : records) {
        SCOPED_TRACE(record.what);
        events.PushEventFields("Described", record.fields);
        const EventsBytes frame = client.ReadFrame();
        // Two length bytes, a type, a two-byte size, the name's length and the nine letters of
        // "Described" make 15. The check stops the test before the iterators below could run past
        // a shorter frame.
        ASSERT_GE(frame.size(), 15u);
        const EventsBytes name(frame.begin() + 6, frame.begin() + 15);
        EXPECT_EQ(frame[2], 6);
        // The inner size counts what follows it, and five bytes come before that point: the frame
        // length, the type and the size itself.
        EXPECT_EQ(frame[3] + 256u * frame[4], frame.size() - 5);
        EXPECT_EQ(frame[5], 9);
        EXPECT_EQ(std::string(name.begin(), name.end()), "Described");
        EXPECT_EQ(record.decode(EventsBytes(frame.begin() + 15, frame.end()), 0), record.json);
    }

    events.PushEvent("E", {0xAB});
    // Six bytes follow the length. The inner size 3 covers the name's length byte, 'E' and the
    // single record byte.
    EXPECT_EQ(client.ReadFrame(), (EventsBytes{0x06, 0x00, 0x06, 0x03, 0x00, 0x01, 'E', 0xAB}));

    // Three bytes in pieces of one: the first goes out now and two are held, so the next calls
    // leave 1 and then 0. Reading after each step shows that the piece really went out.
    events.SendRaw({0x01, 0x00, 0x05}, StandinEventsServer::newestOpen, 1, true);
    EXPECT_EQ(client.Read(1), EventsBytes{0x01});
    EXPECT_EQ(events.SendNextPiece(), 1);
    EXPECT_EQ(client.Read(1), EventsBytes{0x00});
    // Names the connection by its index; the call before reached the same one as the newest open.
    EXPECT_EQ(events.SendNextPiece(0), 0);
    EXPECT_EQ(client.Read(1), EventsBytes{0x05});

    client.Send(ClientFrame(1, listenerId));
    // The register was frame 0, so the keep-alive is the second frame and is found at index 1.
    EXPECT_EQ(events.WaitForFrames(0, 2).frames[1].kind, "keepAlive");
    events.Close();
    EXPECT_TRUE(client.AtEnd());
    const EventsConnection ended = events.Connections().at(0);
    EXPECT_FALSE(ended.open);
    EXPECT_EQ(ended.end, "stand-in closed");
    // One "registered" packet, three described events, the event "E" and three single pieces: each
    // piece counts as a send of its own.
    EXPECT_EQ(ended.sent.size(), 8u);
}

TEST(StandinEventsServer, WaitingRunsTheClientBetweenLooksAndGivesUpWithWhatItSaw)
{
    const StandinProcess standin;
    const StandinEventsServer events(standin);
    int ticks = 0;
    // Empty at first, so that the connection can be made from inside the wait; it then stays open
    // until the test ends.
    std::optional<Client> client;
    // Connects on its third tick, as a client ticked by the test would.
    events.WaitForConnection(0, [&] {
        if (++ticks == 3)
            client.emplace(events.Port());
    });
    EXPECT_GE(ticks, 3);
    try {
        // The client never sends a register, so this wait can only time out; the short limit keeps
        // the test quick.
        events.WaitForRegister(0, {}, 20ms);
        FAIL() << "the wait did not give up";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("1 connections; #0 open, 0 frames"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(events.SendNextPiece(), std::runtime_error);
}

} // namespace
} // namespace NexluminaBootStrapper::Standin
