#include "tests/standin/StandinProcess.h"
#include "tests/support/Base64.h"
#include "tests/support/HangLimit.h"
#include "tests/support/PeerHold.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace NexluminaBootStrapper::Testing {
namespace {

namespace fs = std::filesystem;

// A shell script that runs the hold's step and, once let go, leaves its name in the folder and ends.
class ShellPeer {
public:
    ShellPeer(const std::string& step, const fs::path& folder, const std::string& name) : passed_(folder / name)
    {
        const std::string script = step + ": > '" + passed_.string() + "'\n";
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            ADD_FAILURE() << "cannot start a shell";
            pid_ = -1;
        }
    }
    ~ShellPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    ShellPeer(const ShellPeer&) = delete;
    ShellPeer& operator=(const ShellPeer&) = delete;

    // Its wait status once it ended; killed, with a failure, when it is still held at the hang limit.
    int Wait()
    {
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the peer did not end";
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        pid_ = -1;
        return status;
    }
    bool Passed() const { return fs::exists(passed_); }
    void Kill() const { kill(pid_, SIGKILL); }

private:
    fs::path passed_;
    pid_t pid_ = -1;
};

// Peers are held in the order they came, one or all are let go, and a peer that ended while
// held is no longer counted; once the hold is open, a later peer passes at once.
TEST(PeerHold, HoldsShellPeersUntilEachIsLetGo)
{
    const TemporaryFolder folder("peer-hold-test");
    PeerHold hold;
    EXPECT_EQ(hold.Held(), 0);
    EXPECT_FALSE(hold.ReleaseOne());
    std::vector<std::unique_ptr<ShellPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<ShellPeer>(hold.ShellStep(), folder.Path(), "peer" + std::to_string(i)));
        ASSERT_TRUE(hold.WaitUntilHeld(i + 1)) << i;
    }
    EXPECT_EQ(hold.Held(), 4);

    ASSERT_TRUE(hold.ReleaseOne());
    EXPECT_EQ(peers[0]->Wait(), 0);
    EXPECT_TRUE(peers[0]->Passed());
    EXPECT_EQ(hold.Held(), 3);

    peers[1]->Kill();
    EXPECT_EQ(peers[1]->Wait() & 0x7f, SIGKILL);
    EXPECT_EQ(hold.Held(), 2) << "an ended peer is not held";

    EXPECT_EQ(hold.ReleaseAll(), 2);
    for (int i : {2, 3}) {
        EXPECT_EQ(peers[i]->Wait(), 0) << i;
        EXPECT_TRUE(peers[i]->Passed()) << i;
    }
    EXPECT_FALSE(peers[1]->Passed());

    ShellPeer held(hold.ShellStep(), folder.Path(), "held");
    ASSERT_TRUE(hold.WaitUntilHeld(1)) << "held again after ReleaseAll";
    hold.Open();
    EXPECT_EQ(held.Wait(), 0);
    ShellPeer later(hold.ShellStep(), folder.Path(), "later");
    EXPECT_EQ(later.Wait(), 0);
    EXPECT_TRUE(later.Passed());
    EXPECT_EQ(hold.Held(), 0);
}

// A peer held when the hold ends, and one that comes after, go on: none waits for ever.
TEST(PeerHold, ItsEndLetsEveryPeerGo)
{
    const TemporaryFolder folder("peer-hold-test");
    auto hold = std::make_unique<PeerHold>();
    const std::string step = hold->ShellStep();
    ShellPeer held(step, folder.Path(), "held");
    ASSERT_TRUE(hold->WaitUntilHeld(1));
    hold.reset();
    EXPECT_EQ(held.Wait(), 0);
    EXPECT_TRUE(held.Passed());

    ShellPeer after(step, folder.Path(), "after");
    EXPECT_EQ(after.Wait(), 0);
    EXPECT_TRUE(after.Passed());
}

// A program of the tests' own comes to the hold through Arrive, and reads the word from its pipe;
// an open hold lets it pass.
TEST(PeerHold, APeerOfTheTestsOwnArrivesAndReadsTheWord)
{
    PeerHold hold;
    char word = 0;
    std::thread peer([&] {
        const int pipe = PeerHold::Arrive(hold.Folder());
        if (pipe >= 0) {
            static_cast<void>(::read(pipe, &word, 1));
            ::close(pipe);
        }
    });
    if (hold.WaitUntilHeld(1)) {
        EXPECT_TRUE(hold.ReleaseOne());
    } else {
        ADD_FAILURE() << "the peer was not held";
        hold.Open();
    }
    peer.join();
    EXPECT_EQ(word, '\n');

    hold.Open();
    EXPECT_EQ(PeerHold::Arrive(hold.Folder()), -1);
    EXPECT_EQ(hold.Held(), 0);
}

int ConnectTo(uint16_t port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect";
    }
    const timeval limit{static_cast<time_t>(hangLimit.count()), 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return socket;
}

// What the socket gives until it has this many bytes, or until its end.
std::string Receive(int socket, std::size_t bytes)
{
    std::string data;
    char buffer[4096];
    while (data.size() < bytes) {
        const ssize_t got = ::recv(socket, buffer, std::min(sizeof buffer, bytes - data.size()), 0);
        if (got <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

// A file of the stand-in held after part of its body: exactly that part arrives, the stand-in's
// own release leaves it held, and the hold's word sends the rest.
TEST(PeerHold, HoldsATransferOfTheStandinInTheMiddleOfItsBody)
{
    const Standin::StandinProcess standin;
    PeerHold hold;
    std::string body(100000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 7 % 251);
    }
    const nlohmann::json put = nlohmann::json::parse(standin.Post(
        "files/put", nlohmann::json{{"path", "/files/held.bin"},
                                    {"body", Base64(AsBytes(body))},
                                    {"holdAfter", 30000},
                                    {"hold", hold.Folder().string()}}
                         .dump()));
    const std::size_t head = put.at("headBytes");
    const int socket = ConnectTo(standin.Port());
    const std::string request = "GET /files/held.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

    ASSERT_TRUE(hold.WaitUntilHeld(1));
    const std::string before = Receive(socket, head + 30000);
    ASSERT_EQ(before.size(), head + 30000);
    EXPECT_EQ(before.substr(head), body.substr(0, 30000));
    char more = 0;
    EXPECT_EQ(::recv(socket, &more, 1, MSG_DONTWAIT), -1) << "held after the part";
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(standin.Post("stalls/release", "{}"), "0");
    EXPECT_EQ(hold.Held(), 1);

    ASSERT_TRUE(hold.ReleaseOne());
    EXPECT_EQ(Receive(socket, body.size()), body.substr(30000));
    EXPECT_EQ(Receive(socket, 1), "") << "then the end";
    ::close(socket);
    EXPECT_EQ(hold.Held(), 0);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
