/*
 * Tests BaseSocket and SocketAddress against real loopback sockets of the system. The TCP tests
 * mostly start from Connect, which pairs a non-blocking client with the server end accepted from a
 * Listener; the test then acts on the raw server descriptor and checks what the client reports. As
 * the system delivers data, closes and resets in its own time, such effects are awaited with
 * Eventually. One test holds system calls with a SyscallLatch to place a reset at an exact moment.
 */
#include "net/BSDSocket.h"
#include "net/SocketAddress.h"
#include "platform/DebugOutputCapture.h"
#include "tests/net/ClientDriving.h"
#include "tests/net/Listener.h"
#include "tests/support/SyscallLatch.h"
#include "tests/standin/UniqueFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;
using Standin::UniqueFd;

namespace {

// A UDP port that was free a moment ago.
uint16_t FreeUdpPort()
{
    const UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    // The port stays 0, so bind lets the system choose one and getsockname tells which.
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin_port);
}

std::unique_ptr<BaseSocket> NonBlockingTcp()
{
    std::unique_ptr<BaseSocket> socket(CreateTcpSocket());
    EXPECT_NE(socket, nullptr);
    // With 3 as the first argument the socket stops blocking; with 0 it goes on blocking, as
    // SetNonBlockingFlags shows.
    EXPECT_TRUE(socket->SetNonBlocking(3, 1));
    return socket;
}

// A non-blocking client connected to the listener, and the accepted server end.
struct Connection {
    std::unique_ptr<BaseSocket> client;
    UniqueFd server;
};

Connection Connect(const Listener& listener)
{
    Connection connection{NonBlockingTcp(), UniqueFd()};
    EXPECT_TRUE(connection.client->Connect(SocketAddress::Set(String(u"127.0.0.1"), listener.Port())));
    // Connect returns true while the connection is still being made, so the state is polled. The
    // client can become ready before Accept is called, since the system completes the handshake
    // for a listening socket by itself.
    EXPECT_TRUE(Eventually([&] { return connection.client->GetState() == BaseSocket::StateReady; }));
    connection.server = listener.Accept();
    return connection;
}

TEST(SocketAddress, SetParsesDottedTextOnly)
{
    const SocketAddress loopback = SocketAddress::Set(String(u"127.0.0.1"), 8080);
    uint8_t octets[4];
    // The address is kept in network order, so its bytes in memory read 127, 0, 0, 1 on any host.
    std::memcpy(octets, &loopback.address, sizeof octets);
    EXPECT_EQ(std::vector<uint8_t>(octets, octets + 4), (std::vector<uint8_t>{127, 0, 0, 1}));
    EXPECT_EQ(loopback.port, htons(8080));

    // Names are not looked up: "localhost" gives the same all-ones address as an empty text, which
    // differs from the 0 of a fresh SocketAddress.
    EXPECT_EQ(SocketAddress::Set(String(u"localhost"), 80).address, 0xFFFFFFFFu);
    EXPECT_EQ(SocketAddress::Set(String(u""), 80).address, 0xFFFFFFFFu);
    const SocketAddress fresh;
    EXPECT_EQ(fresh.port, 0u);
    EXPECT_EQ(fresh.address, 0u);
}

TEST(BSDSocket, ConnectionStatesIncludingARefusedConnect)
{
    Listener listener;
    Connection connection = Connect(listener);
    EXPECT_TRUE(connection.server.IsOpen());
    EXPECT_FALSE(connection.client->IsConnectionless());

    // Nobody listens any more: the connect fails.
    const uint16_t port = listener.Port();
    listener.Close();
    std::unique_ptr<BaseSocket> refused = NonBlockingTcp();
    // The call itself succeeds even here; the refusal shows only later, in the state.
    EXPECT_TRUE(refused->Connect(SocketAddress::Set(String(u"127.0.0.1"), port)));
    EXPECT_TRUE(Eventually([&] { return refused->GetState() == BaseSocket::StateError; }));

    // The first Close succeeds and leaves the state at error; the second has nothing to close and
    // returns false.
    EXPECT_TRUE(refused->Close());
    EXPECT_EQ(refused->GetState(), BaseSocket::StateError);
    EXPECT_FALSE(refused->Close());
}

TEST(BSDSocket, ReceiveReportsWouldBlockDataAndTheClose)
{
    Listener listener;
    Connection connection = Connect(listener);
    char buffer[16] = {};
    // Starts at a value Receive would not give, so the -1 below must have been written by it.
    int32_t received = 99;
    EXPECT_FALSE(connection.client->Receive(buffer, sizeof buffer, received));
    EXPECT_EQ(received, -1);
    EXPECT_EQ(LastSocketError(), SocketErrorWouldBlock);

    ASSERT_EQ(::send(connection.server.Get(), "hello", 5, 0), 5);
    EXPECT_TRUE(Eventually([&] { return connection.client->Receive(buffer, sizeof buffer, received); }));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), "hello");

    // An orderly close is a successful receive of 0 bytes, unlike "nothing yet", which is a
    // failure with -1.
    connection.server.Reset();
    EXPECT_TRUE(Eventually([&] { return connection.client->Receive(buffer, sizeof buffer, received); }));
    EXPECT_EQ(received, 0);
}

// The peer resets the connection while the client looks at its state, after the look's first call:
// the receive that follows must still say it was a reset, not an orderly close.
TEST(BSDSocket, AResetThatComesWhileTheStateIsLookedAtIsLeftForTheReceive)
{
    Listener listener;
    Connection connection = Connect(listener);
    SyscallLatch latch({SYS_poll, SYS_ppoll, SYS_getsockopt, SYS_recvfrom});
    std::promise<bool> armed;
    bool receiveSucceeded = true;
    int32_t error = 0;
    // The latch is armed on the looker's own thread; the main thread must stay free to call poll
    // below.
    std::thread looker([&] {
        const bool filtered = latch.Arm();
        armed.set_value(filtered);
        if (filtered) {
            static_cast<void>(connection.client->GetState());
            char buffer[16] = {};
            int32_t received = 0;
            receiveSucceeded = connection.client->Receive(buffer, sizeof buffer, received);
            error = LastSocketError();
        }
    });
    if (!armed.get_future().get()) {
        // A thread must be joined before its object is destroyed, or the program terminates;
        // GTEST_SKIP returns from the test.
        looker.join();
        GTEST_SKIP() << "the kernel offers no seccomp listener here";
    }
    // The first held call is let through and the second awaited, so the reset below falls between
    // the two.
    ASSERT_TRUE(latch.WaitUntilHeld());
    latch.Release();
    ASSERT_TRUE(latch.WaitUntilHeld());
    // Lingering for zero seconds makes the close send a reset instead of an orderly end.
    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(connection.server.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    connection.server.Reset();
    // Waits until the reset has reached the client. poll shows the pending error without clearing
    // it, whereas reading SO_ERROR would take it away from the receive under test.
    EXPECT_TRUE(Eventually([&] {
        pollfd entry{connection.client->Descriptor(), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0;
    }));
    latch.Open();
    // The looker writes receiveSucceeded and error without a lock, so they may be read only after
    // the join.
    looker.join();
    EXPECT_FALSE(receiveSucceeded);
    EXPECT_EQ(error, ECONNRESET);
}

TEST(BSDSocket, SendToAFullSocketAcceptsNothingAndToAClosedPeerFailsWithoutSignal)
{
    Listener listener;
    Connection connection = Connect(listener);
    const std::vector<char> block(64 * 1024, 'x');
    int32_t sent = 1;
    // The server never reads, so the buffers of both ends fill up until Send succeeds with 0 bytes
    // taken. The bound of 10000 blocks, 625 MiB, ends the loop should that never happen.
    for (int i = 0; i < 10000 && sent != 0; ++i) {
        ASSERT_TRUE(connection.client->Send(block.data(), static_cast<int32_t>(block.size()), sent));
    }
    EXPECT_EQ(sent, 0);

    // Closing with unread data resets the connection; sending into it must not raise SIGPIPE. The
    // reset reaches the client as the system delivers it: the sends go on until then.
    connection.server.Reset();
    EXPECT_TRUE(Eventually(
        [&] { return !connection.client->Send(block.data(), static_cast<int32_t>(block.size()), sent); }));
    // A failed send gives -1, which keeps it apart from the 0 of a full socket.
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(connection.client->GetState(), BaseSocket::StateError);
}

TEST(BSDSocket, SetNonBlockingFlags)
{
    std::unique_ptr<BaseSocket> socket(CreateTcpSocket());
    ASSERT_NE(socket, nullptr);
    EXPECT_TRUE(socket->SetNonBlocking(0, 1));
    Listener listener;
    // Still blocking: the connect completes in the call.
    EXPECT_TRUE(socket->Connect(SocketAddress::Set(String(u"127.0.0.1"), listener.Port())));
    EXPECT_EQ(socket->GetState(), BaseSocket::StateReady);
    EXPECT_TRUE(socket->SetNonBlocking(3, 1));
    char byte = 0;
    int32_t received = 0;
    // The listener sends nothing, so a socket still blocking would wait here for good.
    EXPECT_FALSE(socket->Receive(&byte, 1, received));
    EXPECT_EQ(LastSocketError(), SocketErrorWouldBlock);
}

TEST(BSDSocket, DatagramsCarryTheirSender)
{
    std::unique_ptr<BaseSocket> receiver(CreateUdpSocket());
    std::unique_ptr<BaseSocket> sender(CreateUdpSocket());
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(sender, nullptr);
    EXPECT_TRUE(receiver->IsConnectionless());
    ASSERT_TRUE(receiver->SetNonBlocking(3, 1));
    const uint16_t receiverPort = FreeUdpPort();
    const uint16_t senderPort = FreeUdpPort();
    ASSERT_TRUE(receiver->Bind(receiverPort));
    ASSERT_TRUE(sender->Bind(senderPort));

    char buffer[32];
    int32_t count = 5;
    SocketAddress from;
    // With no datagram waiting, ReceiveFrom succeeds with a count of 0, unlike the TCP Receive,
    // which fails with -1.
    EXPECT_TRUE(receiver->ReceiveFrom(buffer, sizeof buffer, count, from));
    EXPECT_EQ(count, 0);

    const SocketAddress to = SocketAddress::Set(String(u"127.0.0.1"), receiverPort);
    EXPECT_TRUE(sender->SendTo("ping", 4, count, to));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(sender->SendTo("drop", 4, count, to));
    // The count is checked too, because an empty look also returns true.
    EXPECT_TRUE(Eventually([&] { return receiver->ReceiveFrom(buffer, sizeof buffer, count, from) && count > 0; }));
    EXPECT_EQ(std::string(buffer, 4), "ping");
    // The buffer was never initialised, so this zero after the four bytes was written by
    // ReceiveFrom.
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(from.port, htons(senderPort));
    EXPECT_EQ(from.address, htonl(INADDR_LOOPBACK));
    // Takes the waiting "drop" off the queue, so the next look finds nothing.
    receiver->ReadDatagram();
    EXPECT_TRUE(receiver->ReceiveFrom(buffer, sizeof buffer, count, from));
    EXPECT_EQ(count, 0);

    Os::DebugOutputCapture capture;
    receiver->Close();
    EXPECT_FALSE(receiver->ReceiveFrom(buffer, sizeof buffer, count, from));
    // Error 9 is EBADF: the descriptor is gone after Close.
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"recvfrom() failed with error code: 9"});
}

} // namespace
