#include "net/WebClientBSD.h"
#include "platform/DebugOutputCapture.h"
#include "support/Base64.h"
#include "support/Printers.h"
#include "tests/net/Downloads.h"
#include "tests/net/HeldClock.h"
#include "tests/standin/TlsStandin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// "https://" downloads from the stand-in's TLS listeners, on a clock that moves only when a test
// says so: whatever ends a request here ended it at once, not through a time-out.
class WebClientBSDTls : public testing::Test {
protected:
    // Started once and shared by the tests of this suite, so whatever one test mounts, puts or
    // requests would be there for the next if SetUp did not post a reset.
    static void SetUpTestSuite() { standin_ = new Standin::TlsStandin; }
    static void TearDownTestSuite()
    {
        delete standin_;
        standin_ = nullptr;
    }
    void SetUp() override { Standin().Post("reset", "{}"); }
    // Runs after the test body, so the body's own clients are already destroyed, while the clock
    // and the folder, being members, still exist.
    void TearDown() override { Standin().Post("stalls/release", "{}"); }

    static Standin::StandinProcess& Standin() { return standin_->Process(); }

    // The request lines that reached the stand-in, on any of its ports.
    static std::vector<std::string> RequestLines()
    {
        std::vector<std::string> lines;
        // The count is asked anew on each turn, so a request logged while the lines are being
        // collected is included.
        for (int i = 0; i < Standin().RequestCount(); ++i) {
            lines.push_back(Standin().RequestField(i, "requestLine"));
        }
        return lines;
    }

    static Standin::TlsStandin* standin_;
    Os::ScopedTimeSource clock_{SharedHeldClock()};
    ScratchFolder folder_;
};

Standin::TlsStandin* WebClientBSDTls::standin_ = nullptr;

TEST_F(WebClientBSDTls, DownloadsIntoFilesAndMemoryByteForByte)
{
    // A small body arrives in its head's TLS record, so TLS already holds it when the body's turn
    // comes; the large one comes in many records, taken a part at a time.
    const struct {
        const char* name;
        Bytes body;
    } files[] = {
        {"empty.bin", {}},
        {"one.bin", {0x5a}},
        {"small.bin", RandomBytes(3000, 5)},
        {"large.bin", RandomBytes(2 << 20, 6)},
    };
    for (const auto& file : files) {
        WriteBytes(folder_.Path() / "served" / file.name, file.body);
    }
    Standin().Post("files/mount",
                   R"({"path": "/files/tls/", "folder": ")" + (folder_.Path() / "served").string() + "\"}");
    for (const auto& file : files) {
        // The same trusted port is reached by address and by name, so its certificate has to cover
        // both.
        for (const char* host : {"127.0.0.1", "localhost"}) {
            SCOPED_TRACE(std::string(file.name) + " from " + host);
            const std::string url = Standin::TlsStandin::Url(host, standin_->Trusted(), std::string("files/tls/") + file.name);
            // The host is part of the path, so the second host's download cannot pass on the file
            // that the first one left.
            const std::filesystem::path target = folder_.Path() / host / file.name;
            std::unique_ptr<WebClientBSD> toFile = StartGet(url, target);
            const WebClientResponse fileResult = Finished(*toFile);
            EXPECT_EQ(fileResult.status, 200);
            EXPECT_EQ(Narrow(fileResult.url), url) << "the URL as requested";
            EXPECT_EQ(ReadBytes(target), file.body);
            EXPECT_EQ(toFile->GetBytesReceived(), static_cast<int32_t>(file.body.size()));

            // Started without a target, the client keeps the body in memory and hands it over in
            // the result record.
            std::unique_ptr<WebClientBSD> inMemory = StartGet(url);
            const WebClientResponse memoryResult = Finished(*inMemory);
            EXPECT_EQ(memoryResult.status, 200);
            EXPECT_EQ(ToBytes(memoryResult.body), file.body);
        }
    }
}

TEST_F(WebClientBSDTls, AServerThatFailsTheChecksGetsNoRequest)
{
    // The file exists, so a failed download below cannot be put down to a missing one.
    Standin().Post("files/put", R"({"path": "/files/a.bin", "body": ")" + Base64(Bytes{1, 2, 3}) + "\"}");
    const struct Case {
        const char* what;
        const char* host;
        uint16_t port;
        // What the debug line names as the reason; nothing where TLS's own error text says it.
        const char* reason;
    } cases[] = {
        {"a certificate that no trusted authority signed", "127.0.0.1", standin_->Stranger(),
         "certificate not accepted: unable to get local issuer certificate"},
        {"a certificate for another address", "127.0.0.1", standin_->Elsewhere(),
         "certificate not accepted: IP address mismatch"},
        {"a certificate for another name", "localhost", standin_->Elsewhere(),
         "certificate not accepted: hostname mismatch"},
        {"a certificate that names the host only as its common name", "localhost", standin_->CommonNameOnly(),
         "certificate not accepted: hostname mismatch"},
        {"a port that speaks plain HTTP", "127.0.0.1", Standin().Port(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the request lines read below belong to this case alone.
        Standin().Post("requests/clear", "{}");
        const std::filesystem::path target = folder_.Path() / "a.bin";
        // Set up before the client starts, so that the handshake's debug line falls into it, and
        // made anew for each case, so that an earlier case's line cannot satisfy the search.
        Os::DebugOutputCapture capture;
        std::unique_ptr<WebClientBSD> client = StartGet(Standin::TlsStandin::Url(c.host, c.port, "files/a.bin"), target);
        const WebClientResponse result = Finished(*client);
        EXPECT_EQ(result.status, 116);
        EXPECT_EQ(result.statusText, String(u"File Download Failed"));
        EXPECT_EQ(client->GetStatus(), 116);
        EXPECT_FALSE(std::filesystem::exists(target));
        const std::string line = "TlsSocket::Handshake(" + std::string(c.host) + "): " + (c.reason ? c.reason : "");
        EXPECT_NE(capture.Text().find(line), std::string::npos) << capture.Text();
        for (const std::string& requestLine : RequestLines()) {
            EXPECT_FALSE(requestLine.starts_with("GET ")) << "the request went out: " << requestLine;
        }
    }
}

TEST_F(WebClientBSDTls, TheReceivingThreadSleepsWhileItsDownloadsWait)
{
    // The head and one byte of ten arrive in one record; the rest never does.
    Standin().Post("files/put", R"({"path": "/files/slow.bin", "body": ")" + Base64(Bytes(10, 7)) +
                                    R"(", "sendBytes": 1, "end": "stall"})");
    std::vector<std::unique_ptr<WebClientBSD>> clients;
    for (int i = 0; i < 3; ++i) {
        // Each client writes a file of its own, slow0 to slow2, though all three ask for the same
        // URL.
        clients.push_back(StartGet(Standin::TlsStandin::Url("127.0.0.1", standin_->Trusted(), "files/slow.bin"),
                                   folder_.Path() / ("slow" + std::to_string(i))));
    }
    ExpectTheReceivingThreadSleepsWhileTheyWait(clients);
}

} // namespace
