#include "net/HostResolve.h"
#include "net/WebClientBSD.h"
#include "platform/DebugOutputCapture.h"
#include "support/FileSizeLimit.h"
#include "support/Printers.h"
#include "tests/net/Downloads.h"
#include "tests/net/Listener.h"
#include "tests/net/OneReplyServer.h"
#include "tests/net/PythonHttpServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

TEST(WebClientBSD, EscapeUrlKeepsOnlyItsOwnCharacters)
{
    const struct {
        const char16_t* text;
        const char* escaped;
    } cases[] = {
        {u"/A-z_0.9/f?a=1&b=2", "/A-z_0.9/f?a=1&b=2"},
        {u"/with space:colon", "/with%20space%3acolon"},
        {u"/caf\u00e9", "/caf%c3%a9"},
        {u"/done%20", "/done%2520"},
        {u"~+#\"\\", "%7e%2b%23%22%5c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebClientBSD::EscapeUrl(String(c.text)), c.escaped);
    }
}

TEST(WebClientBSD, BeginRequestSplitsTheUrl)
{
    Listener listener;
    const std::string port = std::to_string(listener.Port());
    const struct {
        std::string url;
        int32_t state;
    } cases[] = {
        {"ftp://127.0.0.1/x", WebClientBSD::StateError},
        {"HTTP://127.0.0.1/x", WebClientBSD::StateError},
        {"HTTPS://127.0.0.1/x", WebClientBSD::StateError},
        {"http://127.0.0.1", WebClientBSD::StateError},
        {"https://127.0.0.1", WebClientBSD::StateError},
        {"http://127.0.0.1:0/x", WebClientBSD::StateError},
        {"http://127.0.0.1:65536/x", WebClientBSD::StateError},
        {"http://127.0.0.1:80a/x", WebClientBSD::StateError},
        {"http://files.example.invalid/x", WebClientBSD::StateResolvingDNS},
        {"http://256.0.0.1/x", WebClientBSD::StateResolvingDNS},
        {"http://127.0.0.1:" + port + "/with space", WebClientBSD::StateConnecting},
        {"https://127.0.0.1:" + port + "/x", WebClientBSD::StateConnecting},
    };
    for (const auto& c : cases) {
        WebClientBSD client;
        client.BeginRequest(WebClient::MethodGet, String(c.url.c_str()), RequestHeaderList(), Array<uint8_t>(), false);
        EXPECT_EQ(client.GetState(), c.state) << c.url;
    }
}

TEST(WebClientBSD, AFailedRequestReportsTheFailureEverywhere)
{
    RequestHeaderList pairs;
    pairs.Add(String(u"a"), String(u"1"));
    std::unique_ptr<WebClientBSD> client = StartGet("http://127.0.0.1", {}, 30.0f, pairs);
    EXPECT_TRUE(client->Update());
    EXPECT_EQ(client->GetStatus(), 116);
    EXPECT_EQ(client->GetBody(), nullptr);
    EXPECT_EQ(client->GetBytesReceived(), 0);
    WebClientResponse result;
    client->GetResult(result);
    EXPECT_EQ(result.status, 116);
    EXPECT_EQ(result.statusText, String(u"File Download Failed"));
    EXPECT_EQ(result.url, String(u"http://127.0.0.1?a=1"));
    EXPECT_TRUE(result.contentType.IsEmpty());
}

TEST(WebClientBSD, ARefusedConnectionFails)
{
    Listener listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/x";
    listener.Close();
    std::unique_ptr<WebClientBSD> client = StartGet(url);
    EXPECT_EQ(Finished(*client).status, 116);
}

TEST(WebClientBSD, ASecondRequestKeepsNothingOfTheFirst)
{
    OneReplyServer first(AF_INET, OkHead(5, "application/json"), 5);
    OneReplyServer second(AF_INET, OkHead(0), 0);
    WebClientBSD client;
    EXPECT_EQ(ToBytes(Finished(*StartOn(client, first.Url("127.0.0.1", "a"))).body), Bytes(5, 'x'));
    const WebClientResponse result = Finished(*StartOn(client, second.Url("127.0.0.1", "b")));
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body.IsEmpty());
    EXPECT_EQ(result.contentType, String(u"application/octet-stream"));
    EXPECT_EQ(client.GetContentLength(), 0);
}

TEST(WebClientBSD, ADownloadThatTheFileCannotTakeFails)
{
    const ScratchFolder folder;
    OneReplyServer server(AF_INET, OkHead(3), 3);
    const FileSizeLimit full(2);
    std::unique_ptr<WebClientBSD> client = StartGet(server.Url("127.0.0.1", "file"), folder.Path() / "full");
    EXPECT_EQ(Finished(*client).status, 116);
    EXPECT_EQ(client->GetStatus(), 116);
}

// Files served by python's http.server from a scratch folder.
class WebClientBSDServerTest : public testing::Test {
protected:
    WebClientBSDServerTest() : server_(folder_.Path() / "served") {}

    static void SetUpTestSuite()
    {
        files_ = {{"empty.bin", {}},
                  {"one.bin", {0x5a}},
                  {"big.bin", RandomBytes(700 * 1024, 1)},
                  {"with space.bin", RandomBytes(3000, 2)},
                  {"data.json", {'{', '}'}}};
    }

    void SetUp() override
    {
        for (const auto& [name, bytes] : files_) {
            WriteBytes(folder_.Path() / "served" / name, bytes);
        }
    }

    static std::vector<std::pair<std::string, Bytes>> files_;
    ScratchFolder folder_;
    PythonHttpServer server_;
};

std::vector<std::pair<std::string, Bytes>> WebClientBSDServerTest::files_;

TEST_F(WebClientBSDServerTest, DownloadsIntoFilesAndMemoryByteForByte)
{
    for (const auto& [name, bytes] : files_) {
        SCOPED_TRACE(name);
        const std::filesystem::path target = folder_.Path() / "new folder" / ("got-" + name);
        std::unique_ptr<WebClientBSD> toFile = StartGet(server_.Url(name), target);
        const WebClientResponse fileResult = Finished(*toFile);
        EXPECT_EQ(fileResult.status, 200);
        EXPECT_EQ(fileResult.statusText, String(u"OK!"));
        EXPECT_TRUE(fileResult.body.IsEmpty());
        EXPECT_EQ(ReadBytes(target), bytes);
        EXPECT_EQ(toFile->GetBytesReceived(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(toFile->GetContentLength(), static_cast<int32_t>(bytes.size()));

        std::unique_ptr<WebClientBSD> inMemory = StartGet(server_.Url(name));
        const WebClientResponse memoryResult = Finished(*inMemory);
        EXPECT_EQ(memoryResult.status, 200);
        EXPECT_EQ(ToBytes(memoryResult.body), bytes);
        EXPECT_EQ(memoryResult.bytesReceived, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(memoryResult.contentType,
                  String(name.ends_with(".json") ? u"application/json" : u"application/octet-stream"));
        EXPECT_EQ(Narrow(memoryResult.url), server_.Url(name));
    }
}

TEST_F(WebClientBSDServerTest, APortAndASpaceInThePath)
{
    std::unique_ptr<WebClientBSD> client = StartGet(server_.Url("with space.bin"));
    EXPECT_EQ(client->GetState(), WebClientBSD::StateConnecting);
    EXPECT_EQ(ToBytes(Finished(*client).body), files_[3].second);
}

TEST_F(WebClientBSDServerTest, LocalhostGoesThroughTheResolverThread)
{
    const std::string url = "http://localhost:" + std::to_string(server_.Port()) + "/big.bin";
    const std::filesystem::path target = folder_.Path() / "big.bin";
    std::unique_ptr<WebClientBSD> client = StartGet(url, target);
    EXPECT_EQ(client->GetState(), WebClientBSD::StateResolvingDNS);
    EXPECT_EQ(Finished(*client).status, 200);
    EXPECT_EQ(ReadBytes(target), files_[2].second);
    EXPECT_TRUE(ResolveHost(String(u"localhost"))->resolved.load());
}

TEST_F(WebClientBSDServerTest, AMissingFileIsA404Failure)
{
    Os::DebugOutputCapture capture;
    std::unique_ptr<WebClientBSD> client = StartGet(server_.Url("missing.bin"));
    EXPECT_EQ(Finished(*client).status, 116);
    ASSERT_EQ(capture.Lines().size(), 1u) << capture.Text();
    EXPECT_TRUE(capture.Lines()[0].starts_with("WebClientBSD::InternalParseHeader(")) << capture.Text();
    EXPECT_TRUE(capture.Lines()[0].ends_with("): 404")) << capture.Text();
}

} // namespace
