#include "net/WebClientBSD.h"
#include "support/Printers.h"
#include "tests/net/Downloads.h"
#include "tests/net/OneReplyServer.h"
#include "tests/net/PythonHttpServer.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

constexpr int parallelDownloads = 6;
constexpr int filesPerDownloader = 2;

std::string FileName(int index)
{
    return "part" + std::to_string(index) + ".bin";
}

bool Temporary(int index)
{
    return index % 2 == 1;
}

// Downloads into files as the installer's download threads do: one client per file, each driven
// by its own thread, their bodies all received by the one receiving thread. Every other file is a
// temporary one, whose MD5 nobody asks for.
TEST(WebClientBSDThreads, SixDownloadsAtOnceIntoFiles)
{
    ScratchFolder folder;
    std::vector<Bytes> contents;
    for (int i = 0; i < parallelDownloads * filesPerDownloader; ++i) {
        contents.push_back(RandomBytes(static_cast<std::size_t>(200 * 1024 + i * 4099), static_cast<uint32_t>(10 + i)));
        WriteBytes(folder.Path() / "served" / FileName(i), contents.back());
    }
    PythonHttpServer server(folder.Path() / "served");

    std::vector<int> statuses(contents.size(), 0);
    std::vector<std::string> digests(contents.size());
    std::vector<std::thread> downloaders;
    for (int d = 0; d < parallelDownloads; ++d) {
        downloaders.emplace_back([&, d] {
            for (int f = d; f < static_cast<int>(contents.size()); f += parallelDownloads) {
                WebClientBSD client;
                client.SetDownloadFile(String((folder.Path() / "got" / FileName(f)).c_str()), Temporary(f));
                client.Request(WebClient::MethodGet, String(server.Url(FileName(f)).c_str()), RequestHeaderList(),
                               30.0f);
                while (!client.Poll()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                statuses[static_cast<std::size_t>(f)] = client.GetStatus() == 0 ? 200 : client.GetStatus();
                digests[static_cast<std::size_t>(f)] = Narrow(client.GetDownloadedMd5());
            }
        });
    }
    for (std::thread& downloader : downloaders) {
        downloader.join();
    }
    for (std::size_t f = 0; f < contents.size(); ++f) {
        EXPECT_EQ(statuses[f], 200) << FileName(static_cast<int>(f));
        EXPECT_EQ(ReadBytes(folder.Path() / "got" / FileName(static_cast<int>(f))), contents[f])
            << FileName(static_cast<int>(f));
        // Taken on the receiving thread as the bytes went into the file.
        const int index = static_cast<int>(f);
        EXPECT_EQ(digests[f], Temporary(index) ? "" : Md5Of(contents[f])) << FileName(index);
    }
}

// Deleting a client waits for the receiving thread's pass over it, so deleting mid-body is safe.
TEST(WebClientBSDThreads, ClientsDeletedWhileTheReceivingThreadServesThem)
{
    ScratchFolder folder;
    const Bytes big = RandomBytes(8 << 20, 5);
    WriteBytes(folder.Path() / "served" / "big.bin", big);
    PythonHttpServer server(folder.Path() / "served");

    for (int round = 0; round < 10; ++round) {
        // The body stops short of its announced length, so the client is still mid-body however
        // fast the thread takes in what came.
        OneReplyServer unfinished(AF_INET, OkHead(big.size()), big.size() / 2);
        std::unique_ptr<WebClientBSD> client =
            StartGet(unfinished.Url("127.0.0.1", "big.bin"), folder.Path() / "partial.bin");
        ASSERT_TRUE(Eventually([&] {
            client->Poll();
            return client->GetBytesReceived() > 0;
        }));
        EXPECT_EQ(client->GetState(), WebClientBSD::StateReceivingData);
        client.reset();
    }
    std::unique_ptr<WebClientBSD> whole = StartGet(server.Url("big.bin"), folder.Path() / "whole.bin");
    EXPECT_EQ(Finished(*whole).status, 200);
    EXPECT_EQ(ReadBytes(folder.Path() / "whole.bin"), big);
}

// A second request takes the client back from the receiving thread before anything of the first
// is dropped or replaced, and writes its file from the start: into the file of the first, or into
// another one named while the thread still writes the first.
TEST(WebClientBSDThreads, ASecondRequestWhileTheReceivingThreadHasTheFirst)
{
    const struct {
        const char* name;
        // Of the first body's announced length, what the server sends.
        std::size_t announced;
        std::size_t sent;
        bool anotherFile;
    } cases[] = {
        {"the first stalled, into its file", 10, 1, false},
        {"the first still coming, into another file", 64 << 20, 64 << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::filesystem::path first = folder.Path() / "first";
        const std::filesystem::path target = c.anotherFile ? folder.Path() / "second" : first;
        OneReplyServer firstServer(AF_INET, OkHead(c.announced), c.sent);
        OneReplyServer whole(AF_INET, OkHead(3), 3);
        WebClientBSD client;
        StartOn(client, firstServer.Url("127.0.0.1", "file"), first);
        ASSERT_TRUE(Eventually([&] {
            client.Poll();
            return client.GetBytesReceived() > 0;
        }));
        // Without another file the download path stays set from the first request.
        const WebClientResponse result =
            Finished(*StartOn(client, whole.Url("127.0.0.1", "file"), c.anotherFile ? target : ""));
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(client.GetBytesReceived(), 3);
        EXPECT_EQ(ReadBytes(target), Bytes(3, 'x'));
        EXPECT_EQ(Narrow(client.GetDownloadedMd5()), Md5Of(Bytes(3, 'x'))) << "the digest starts again with the file";
    }
}

// While its downloads wait for data the receiving thread waits on their sockets: over a second of
// real time it uses next to no CPU.
TEST(WebClientBSDThreads, TheReceivingThreadSleepsWhileItsDownloadsWait)
{
    ScratchFolder folder;
    // One byte of ten arrives on each; the rest never does.
    std::vector<std::unique_ptr<OneReplyServer>> servers;
    std::vector<std::unique_ptr<WebClientBSD>> clients;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<OneReplyServer>(AF_INET, OkHead(10), 1));
        clients.push_back(StartGet(servers.back()->Url("127.0.0.1", "file"), folder.Path() / FileName(i)));
    }
    ExpectTheReceivingThreadSleepsWhileTheyWait(clients);
    clients.clear();
}

// Exit stops the receiving thread; a client deleted after that (by a later exit handler or a static
// destructor) must not wait for a pass that never comes.
TEST(WebClientBSDThreadsDeathTest, AClientDeletedAfterExitStoppedTheReceivingThreadDoesNotWait)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchFolder folder;
    EXPECT_EXIT(
        {
            // A hang ends the child instead of the run.
            ::alarm(static_cast<unsigned>(Testing::hangLimit.count()));
            static std::unique_ptr<WebClientBSD> client;
            // exit skips the child's folder destructor, so the handler removes the folder too.
            static std::filesystem::path childFolder;
            childFolder = folder.Path();
            // Registered before the receiving thread's own exit handler, so it runs after it.
            std::atexit([] {
                client.reset();
                std::filesystem::remove_all(childFolder);
            });
            // One byte of ten arrives; the rest never does.
            OneReplyServer server(AF_INET, OkHead(10), 1);
            client = StartGet(server.Url("127.0.0.1", "file"), folder.Path() / "file");
            const bool receiving = Eventually([] {
                client->Poll();
                return client->GetBytesReceived() == 1;
            });
            std::exit(receiving ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
