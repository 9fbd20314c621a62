#include "net/WebClientBSD.h"
#include "platform/DebugOutputCapture.h"
#include "support/Base64.h"
#include "support/Printers.h"
#include "tests/net/Downloads.h"
#include "tests/net/HeldClock.h"
#include "tests/standin/TlsStandin.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/PeerHold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

const Bytes& Body()
{
    static const Bytes body = RandomBytes(1000, 3);
    return body;
}

// The stand-in's file server, on a clock that moves only when a test says so: whatever ends a
// request here without the clock moving ended it at once, not through a time-out.
class WebClientBSDFaults : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tls_ = new Standin::TlsStandin;
        standin_ = &tls_->Process();
    }
    static void TearDownTestSuite()
    {
        standin_ = nullptr;
        delete tls_;
        tls_ = nullptr;
    }
    void SetUp() override { standin_->Post("reset", "{}"); }
    void TearDown() override { standin_->Post("stalls/release", "{}"); }

    // Places the body at /files/<name> with the further JSON members given; its plain URL, or its
    // "https://" one.
    std::string Put(const std::string& name, const Bytes& body, const std::string& fields = "",
                    bool tls = false) const
    {
        const std::string path = "files/" + name;
        standin_->Post("files/put", "{\"path\": \"/" + path + "\", \"body\": \"" + Base64(body) + "\"" +
                                        (fields.empty() ? "" : ", " + fields) + "}");
        return tls ? Standin::TlsStandin::Url("127.0.0.1", tls_->Trusted(), path)
                   : "http://127.0.0.1:" + std::to_string(standin_->Port()) + "/" + path;
    }

    static Standin::TlsStandin* tls_;
    static Standin::StandinProcess* standin_;
    Os::ScopedTimeSource clock_{SharedHeldClock()};
    ScratchFolder folder_;
};

Standin::TlsStandin* WebClientBSDFaults::tls_ = nullptr;
Standin::StandinProcess* WebClientBSDFaults::standin_ = nullptr;

TEST_F(WebClientBSDFaults, EachDeliveryEndsAtOnceAsItShould)
{
    const std::string announced = "\"contentLength\": ";
    const struct Case {
        const char* name;
        std::string fields;
        std::optional<Bytes> body;  // the download's body; nothing for a failure
        std::vector<std::string> lines = {}; // texts of debug lines that must appear
        bool zlib = false;
        int32_t encryption = 0;
    } cases[] = {
        {"plain", "", Body()},
        {"interim", "\"interim\": true", Body()},
        {"notFound", "\"status\": 404", std::nullopt, {"): 404"}},
        {"serverError", "\"status\": 500", std::nullopt},
        {"head2048", "\"headerBytes\": 2048", Body()},
        {"head2049", "\"headerBytes\": 2049", std::nullopt, {"): Header To Big"}},
        {"lowerCase", "\"lowerCaseNames\": true, \"headers\": [\"Zlib: 1\", \"Encryption: 2\"]", Body(), {},
         true, 2},
        {"namesInValues", "\"headers\": [\"X-Note: zlib: encryption: 2\"]", Body()},
        {"emptyBody", announced + "0", Bytes()},
        {"longerThanAnnounced", announced + "10", Bytes(Body().begin(), Body().begin() + 10)},
        // The Part's line, and one that says why and how much had come.
        {"shorterThanAnnounced", announced + "4096", std::nullopt,
         {"State_ReceivingData(0): Error", "): the server closed the connection early, 1000 of 4096 bytes received"}},
        {"resetMidBody", "\"sendBytes\": 300, \"end\": \"reset\"", std::nullopt},
        // Nothing more arrives on the socket: under TLS the body came in the head's record.
        {"heldOpenAfterTheBody", "\"end\": \"stall\"", Body()},
        {"negativeLength", announced + "\"-5\"", std::nullopt},
        {"hugeLength", announced + "\"99999999999\"", std::nullopt},
        {"lengthWithoutDigits", announced + "\"abc\"", std::nullopt},
        {"noLength", announced + "null", std::nullopt},
        {"twoLengths", "\"headers\": [\"Content-Length: 10\"]", std::nullopt},
        {"oneLengthTwice", "\"headers\": [\"Content-Length: 1000\"]", Body()},
        {"chunked", "\"headers\": [\"Transfer-Encoding: chunked\"]", std::nullopt},
        {"chunkedLowerCase", "\"lowerCaseNames\": true, \"headers\": [\"Transfer-Encoding: chunked\"]",
         std::nullopt},
    };
    for (const Case& c : cases) {
        for (const auto& [toFile, tls] : {std::pair(false, false), {true, false}, {false, true}, {true, true}}) {
            SCOPED_TRACE(std::string(c.name) + (toFile ? " into a file" : " in memory") + (tls ? " over TLS" : ""));
            const std::string url = Put(c.name, c.name == std::string("emptyBody") ? Bytes() : Body(), c.fields, tls);
            const std::filesystem::path target = toFile ? folder_.Path() / c.name : std::filesystem::path();
            if (toFile) {
                WriteBytes(target, {'s', 't', 'a', 'l', 'e'});
            }
            Os::DebugOutputCapture capture;
            std::unique_ptr<WebClientBSD> client = StartGet(url, target);
            const WebClientResponse result = Finished(*client);
            for (const std::string& line : c.lines) {
                EXPECT_NE(capture.Text().find(line), std::string::npos) << line << " in:\n" << capture.Text();
            }
            if (!c.body) {
                EXPECT_EQ(result.status, 116);
                EXPECT_EQ(client->GetStatus(), 116);
                EXPECT_EQ(Narrow(client->GetDownloadedMd5()), "") << "no digest for a failed download";
                continue;
            }
            EXPECT_EQ(result.status, 200) << capture.Text();
            EXPECT_EQ(ToBytes(result.body), toFile ? Bytes() : *c.body);
            if (toFile) {
                EXPECT_EQ(ReadBytes(target), *c.body);
                EXPECT_EQ(Narrow(client->GetDownloadedMd5()), Md5Of(*c.body));
            }
            EXPECT_EQ(result.zlib, c.zlib);
            EXPECT_EQ(result.encryption, c.encryption);
        }
    }
}

// A reset that comes once the head and part of the body have been read, the body held until then:
// the failure is the body's, and says how much of it had come.
TEST_F(WebClientBSDFaults, AResetWhileTheBodyComesFailsTheBodyAndSaysHowMuchCame)
{
    for (const auto& [toFile, tls] : {std::pair(false, false), {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(std::string(toFile ? "into a file" : "in memory") + (tls ? " over TLS" : ""));
        PeerHold hold;
        const std::string url = Put("reset.bin", Body(),
                                    "\"sendBytes\": 300, \"end\": \"reset\", \"holdAfter\": 100, \"hold\": \"" +
                                        hold.Folder().string() + "\"",
                                    tls);
        const std::filesystem::path target = toFile ? folder_.Path() / "reset.bin" : std::filesystem::path();
        Os::DebugOutputCapture capture;
        std::unique_ptr<WebClientBSD> client = StartGet(url, target);
        // The client may see the 100 bytes before the stand-in has come to the hold.
        ASSERT_TRUE(Eventually([&] {
            client->Poll();
            return client->GetBytesReceived() == 100 && hold.Held() == 1;
        }));
        EXPECT_TRUE(hold.ReleaseOne());
        const WebClientResponse result = Finished(*client);
        EXPECT_EQ(result.status, 116);
        for (const char* line : {"State_ReceivingData(", " (Connection reset by peer), ", " of 1000 bytes received"}) {
            EXPECT_NE(capture.Text().find(line), std::string::npos) << line << " in:\n" << capture.Text();
        }
    }
}

TEST_F(WebClientBSDFaults, TheRequestGoesOutAsItsExactBytes)
{
    const std::string url = Put("with space.bin", Body());
    RequestHeaderList pairs;
    pairs.Add(String(u"version"), String(u"1 2"));
    std::unique_ptr<WebClientBSD> client = StartGet(url, {}, 30.0f, pairs);
    EXPECT_EQ(ToBytes(Finished(*client).body), Body());
    EXPECT_EQ(standin_->RequestField(0, "requestLine"), "GET /files/with%20space.bin?version=1%202 HTTP/1.1");
    EXPECT_EQ(standin_->RequestField(0, "headers"),
              "Host: 127.0.0.1:" + std::to_string(standin_->Port()) +
                  "\r\nUser-Agent: WebClientBSD\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Connection: close\r\n");
    EXPECT_EQ(standin_->RequestField(0, "malformed"), "");
}

TEST_F(WebClientBSDFaults, APostSendsItsBodyInPieces)
{
    const std::string url = Put("post.bin", Body());
    const Bytes posted = RandomBytes(2500, 4);
    for (const bool binary : {true, false}) {
        standin_->Post("requests/clear", "{}");
        WebClientBSD client;
        client.BeginRequest(WebClient::MethodPost, String(url.c_str()), RequestHeaderList(), ToArray(posted), binary);
        EXPECT_EQ(ToBytes(Finished(client).body), Body());
        EXPECT_EQ(standin_->RequestField(0, "requestLine"), "POST /files/post.bin HTTP/1.1");
        EXPECT_EQ(standin_->RequestField(0, "headers"),
                  "Host: 127.0.0.1:" + std::to_string(standin_->Port()) +
                      "\r\nUser-Agent: UE3-WebClientBSD\r\nContent-Length: 2500\r\n" +
                      (binary ? "Content-Type: application/octet-stream\r\n" : "") + "Connection: close\r\n");
        const std::string body = standin_->RequestField(0, "body");
        EXPECT_EQ(Bytes(body.begin(), body.end()), posted);
    }
}

// Polls every half second of test time until the client ends; the time that took.
double PollEveryHalfSecond(WebClient& client)
{
    double waited = 0.0;
    while (!client.Poll() && waited < 100.0) {
        SharedHeldClock().Advance(0.5);
        waited += 0.5;
    }
    return waited;
}

TEST_F(WebClientBSDFaults, TheWatchdogGivesUpAStalledBodyAndTheClientSaysSo)
{
    const std::string url = Put("stall.bin", Body(), "\"sendBytes\": 100, \"end\": \"stall\"");
    std::unique_ptr<WebClientBSD> client = StartGet(url, folder_.Path() / "stall.bin", 5.0f);
    ASSERT_TRUE(Eventually([&] {
        client->Poll();
        return client->GetBytesReceived() == 100;
    }));
    const double waited = PollEveryHalfSecond(*client);
    EXPECT_GT(waited, 5.0);
    EXPECT_LE(waited, 6.0);
    // The socket would still deliver, but the request is over and failed.
    EXPECT_EQ(client->GetState(), WebClientBSD::StateReceivingData);
    EXPECT_EQ(client->GetStatus(), 116);
    WebClientResponse result;
    client->GetResult(result);
    EXPECT_EQ(result.status, 116);
    EXPECT_EQ(result.statusText, String(u"File Download Failed"));
    // Deleted while the receiving thread still holds it.
    client.reset();
}

TEST_F(WebClientBSDFaults, FifteenSecondsWithoutAHeaderEndTheRequest)
{
    const std::string url = Put("held.bin", Body(), "\"holdHead\": true");
    Os::DebugOutputCapture capture;
    std::unique_ptr<WebClientBSD> client = StartGet(url, {}, 60.0f);
    ASSERT_TRUE(Eventually([&] {
        client->Poll();
        return client->GetState() == WebClientBSD::StateReceivingHeader;
    }));
    const double waited = PollEveryHalfSecond(*client);
    EXPECT_GT(waited, 15.0);
    EXPECT_LE(waited, 16.0);
    EXPECT_EQ(client->GetStatus(), 116);
    EXPECT_NE(capture.Text().find("): Connection Timeout!"), std::string::npos) << capture.Text();
}

// The caller's loop pauses for longer than the inactivity time-out (a busy thread, a loaded
// machine) once the connection is under way, before the client has sent its request: the time
// nobody polled is no silence of the server's, and the request completes at the polls that follow.
TEST_F(WebClientBSDFaults, APauseOfTheCallersLoopIsNoSilenceOfTheServer)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "over TLS" : "plain");
        const std::string url = Put("paused.bin", Body(), "", tls);
        Os::DebugOutputCapture capture;
        std::unique_ptr<WebClientBSD> client = StartGet(url, {}, 60.0f);
        ASSERT_TRUE(Eventually([&] {
            if (client->GetState() == WebClientBSD::StateResolvingDNS) {
                client->Poll();
            }
            return client->GetState() != WebClientBSD::StateResolvingDNS;
        }));
        ASSERT_EQ(client->GetState(), WebClientBSD::StateConnecting);
        SharedHeldClock().Advance(WebClientBSD::InactivitySeconds + 5.0);
        const WebClientResponse result = Finished(*client);
        EXPECT_EQ(result.status, 200) << capture.Text();
        EXPECT_EQ(ToBytes(result.body), Body());
    }
}

} // namespace
