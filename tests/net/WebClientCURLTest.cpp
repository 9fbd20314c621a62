#include "net/WebClientCURL.h"
#include "net/WebClientFactoryCURL.h"
#include "net/WebRequest.h"
#include "tests/net/ClientDriving.h"
#include "tests/net/HeldClock.h"
#include "tests/net/OneReplyServer.h"
#include "tests/net/StandinFixture.h"
#include "tests/standin/TlsStandin.h"
#include "tests/support/Base64.h"
#include "tests/support/Printers.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <memory>
#include <string>

namespace NexluminaBootStrapper::Testing {
namespace {

// Reaches the server byte for byte as written here, since CallPairs holds no zlib pair that would
// make the base class deflate it.
constexpr char callBody[] = R"({"webObject":"MiscServices","clientKey":"3-0123456789abcdef0123456789abcdef",)"
                            R"("method":"GetCurrentTimeUtc","params":[],"id":0})";

class WebClientCURLTest : public StandinTest {
protected:
    String Url() const { return Wide(Standin().BaseUrl() + "WebObjects.ashx"); }
    // Despite the type's name, the pair travels in the query and not as a header: the request line
    // ends up with "?CompEncInBody=1".
    static RequestHeaderList CallPairs()
    {
        RequestHeaderList pairs;
        pairs.Add(u"CompEncInBody", u"1");
        return pairs;
    }

    // The result is read once Poll has returned true; until then the status is 0 and there is no
    // body. The time-out of 0 selects the base class's default of 30 seconds.
    WebClientResponse Exchange(int32_t method, const std::string& body)
    {
        client_.Request(method, Url(), CallPairs(), ByteArray(body), 0.0f);
        RunUntil([this] { return client_.Poll(); });
        WebClientResponse result;
        client_.GetResult(result);
        return result;
    }

    // A libcurl client of the connection's factory, so that the polls wait for its transfer.
    std::unique_ptr<WebClient> madeClient_{connection_.Factory().Create()};
    // Bound to the client that madeClient_ owns, so madeClient_ has to stay declared before it.
    WebClient& client_ = *madeClient_;
};

// Success takes a 200 whose body is as long as its Content-Length. Anything else becomes 116, so a
// 404 or 500 does not show as such, but the bytes that did arrive stay in the record and are
// counted, as with "hell", four bytes of an announced five.
TEST_F(WebClientCURLTest, TurnsEveryReplyIntoAResultRecord)
{
    struct Case {
        const char* answer;
        int32_t status;
        const char16_t* statusText;
        std::string body;
        // A reply without a content type is recorded as text/html, and a failed one has an empty
        // type even if a body came.
        const char16_t* contentType;
        // "encryption: 2" gives 2, while "Encryption:2" has nothing left after the skipped
        // character and gives 0.
        int32_t encryption;
        // Set by the presence of the header and not by its value: "ZLIB: 0" gives true as well.
        bool zlib;
    };
    const Case cases[] = {
        {R"({"raw":"68656c6c6f","contentType":"text/plain"})", 200, u"OK!", "hello", u"text/plain", 0, false},
        {R"({"raw":"68656c6c6f","contentType":null})", 200, u"OK!", "hello", u"text/html", 0, false},
        // The connection closes after four of the five announced bytes.
        {R"({"raw":"68656c6c","contentLength":5})", 116, u"File Download Failed", "hell", u"", 0, false},
        {R"({"raw":"6e6f7065","status":404})", 116, u"File Download Failed", "nope", u"", 0, false},
        {R"({"raw":"6f6f7073","status":500})", 116, u"File Download Failed", "oops", u"", 0, false},
        // No Content-Length to check the body against.
        {R"({"raw":"68656c6c6f","chunked":true})", 116, u"File Download Failed", "hello", u"", 0, false},
        {R"({"close":true})", 116, u"File Download Failed", "", u"", 0, false},
        {R"({"raw":"00","headers":["encryption: 2","zlib: 1"]})", 200, u"OK!", std::string(1, '\0'),
         u"application/json", 2, true},
        // The value is read from two characters after the colon.
        {R"({"raw":"00","headers":["Encryption:2","ZLIB: 0"]})", 200, u"OK!", std::string(1, '\0'),
         u"application/json", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        QueueAnswers(std::string("[") + c.answer + "]");
        // A new client for each case, so nothing of the previous reply can show up in this record.
        const std::unique_ptr<WebClient> made(connection_.Factory().Create());
        WebClient& client = *made;
        client.Request(WebClient::MethodPost, Url(), CallPairs(), ByteArray(callBody), 0.0f);
        RunUntil([&client] { return client.Poll(); });
        WebClientResponse result;
        client.GetResult(result);
        EXPECT_EQ(result.url, Url());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(client.GetStatus(), c.status);
        EXPECT_EQ(result.statusText, String(c.statusText));
        EXPECT_EQ(Text(result.body), c.body);
        EXPECT_EQ(result.bytesReceived, static_cast<int32_t>(c.body.size()));
        EXPECT_EQ(client.GetBytesReceived(), static_cast<int32_t>(c.body.size()));
        EXPECT_EQ(result.contentType, String(c.contentType));
        EXPECT_EQ(result.encryption, c.encryption);
        EXPECT_EQ(result.zlib, c.zlib);
    }
}

// Linux reports ru_maxrss in kilobytes. It is a high-water mark that never falls, so the
// difference of two readings shows just the growth beyond the earlier peak.
long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A hostile head of 20000 distinct lines (220 kB, within libcurl's own limit on a head) is read in
// time and memory in proportion to it, and the lines the result reads are still found among them
// (the last of a name counts).
TEST_F(WebClientCURLTest, AFloodOfHeaderLinesCostsNoMoreThanReadingIt)
{
    // The first and the last encryption line differ in value and in case, so the expected 2 shows
    // both that the last one counts and that case does not matter.
    std::string lines = R"("encryption: 1")";
    for (int i = 0; i < 20000; ++i) {
        // The number makes each name distinct, h0 to h19999, so the lines cannot be folded into a
        // few entries.
        lines += ",\"h" + std::to_string(i) + ": 1\"";
    }
    lines += R"(,"Encryption: 2","zlib: 1")";
    QueueAnswers(R"([{"raw":"68656c6c6f","contentType":"text/plain","headers":[)" + lines + "]}]");
    // Read after the answer has been built and queued, so the test's own strings are already part
    // of the peak.
    const long peakBefore = PeakResidentKilobytes();
    const double start = CallingThreadCpuSeconds();
    const WebClientResponse result = Exchange(WebClient::MethodPost, callBody);
    const double took = CallingThreadCpuSeconds() - start;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(Text(result.body), "hello");
    EXPECT_EQ(result.contentType, String(u"text/plain"));
    EXPECT_EQ(result.encryption, 2);
    EXPECT_TRUE(result.zlib);
    EXPECT_LT(took, 2.0) << "CPU seconds for the reply";
    // The bound is 64 MB against a head of about 220 kB: wide enough for ordinary buffers, but not
    // for a copy of the whole head per line.
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 64 * 1024) << "more kilobytes at the peak";
}

TEST_F(WebClientCURLTest, PostsTheBodyWithoutAnExpectLineAndWithItsContentType)
{
    QueueAnswers(R"([{"result":1}])");
    EXPECT_EQ(Exchange(WebClient::MethodPost, callBody).status, 200);
    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "requestLine"), "POST /WebObjects.ashx?CompEncInBody=1 HTTP/1.1");
    // The headers are compared as one string, so an added line such as Expect, a missing one or a
    // changed order fails the test.
    EXPECT_EQ(Standin().RequestField(0, "headers"),
              "Host: 127.0.0.1:" + std::to_string(Standin().Port()) +
                  "\r\nAccept: */*\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(std::string(callBody).size()) + "\r\n");
    EXPECT_EQ(Standin().RequestField(0, "body"), callBody);
    EXPECT_EQ(Standin().RequestField(0, "malformed"), "");
}

// The verb on the wire depends on whether there are bytes to send, the Content-Type on the method
// passed to Request. With MethodPost and no bytes the two part ways, and no Content-Length is
// sent.
TEST_F(WebClientCURLTest, APostWithAnEmptyBodyGoesOutAsAGetThatStillCarriesTheContentType)
{
    const WebClientResponse result = Exchange(WebClient::MethodPost, "");
    EXPECT_EQ(result.status, 116);
    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "requestLine"), "GET /WebObjects.ashx?CompEncInBody=1 HTTP/1.1");
    EXPECT_EQ(Standin().RequestField(0, "headers"), "Host: 127.0.0.1:" + std::to_string(Standin().Port()) +
                                                        "\r\nAccept: */*\r\nContent-Type: application/json\r\n");
}

// The counterpart of the test above: the request has no body there either, so the method alone
// makes the difference in the headers.
TEST_F(WebClientCURLTest, AGetCarriesNoContentType)
{
    Exchange(WebClient::MethodGet, "");
    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "headers"),
              "Host: 127.0.0.1:" + std::to_string(Standin().Port()) + "\r\nAccept: */*\r\n");
}

TEST_F(WebClientCURLTest, ARunningTransferHasNoStatusYetAndTheWatchdogFailsAStalledOne)
{
    QueueAnswers(R"([{"result":1,"stall":true}])");
    client_.Request(WebClient::MethodPost, Url(), CallPairs(), ByteArray(callBody), 2.0f);
    EXPECT_EQ(client_.GetStatus(), 0);
    double waited = 0.0;
    while (!client_.Poll()) {
        EXPECT_EQ(client_.GetStatus(), 0);
        EXPECT_EQ(client_.GetBody(), nullptr);
        clock_.Advance(0.5);
        waited += 0.5;
        // Ends the test if the watchdog never fires; the loop would otherwise run for ever.
        ASSERT_LT(waited, 10.0);
    }
    // The poll at 2.0 seconds is not yet past the time-out of 2.0 and returns false; the next one,
    // at 2.5, ends the request. Halves are exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(waited, 2.5);
    EXPECT_EQ(client_.GetStatus(), 116);
    WebClientResponse result;
    client_.GetResult(result);
    EXPECT_EQ(result.status, 116);
    EXPECT_EQ(result.statusText, String(u"File Download Failed"));
    EXPECT_EQ(result.url, Url());
}

// A GET driven to its end on a clock that stands still, so no watchdog interferes.
WebClientResponse Fetched(const std::string& url)
{
    // Declared before the client, so the client is destroyed while the held clock is still in
    // force.
    const Os::ScopedTimeSource timeSource(SharedHeldClock());
    WebClientCURL client;
    client.Request(WebClient::MethodGet, Wide(url), RequestHeaderList(), 0.0f);
    // An ASSERT cannot be used in a function that returns a value. A transfer that does not end is
    // reported here, and the caller still gets a record.
    EXPECT_TRUE(Eventually([&client] { return client.Poll(); })) << "the transfer did not end";
    WebClientResponse result;
    client.GetResult(result);
    return result;
}

TEST(WebClientCURL, AReplyThroughTheSecondAddressOfTheHostIsASuccess)
{
    // libcurl tries localhost at 127.0.0.1 first; only ::1 listens, so the refused first attempt
    // leaves its error number behind although the transfer itself succeeds.
    OneReplyServer server(AF_INET6, OkHead(5), 5);
    // Without a listener the transfer would fail for a reason that has nothing to do with the
    // client.
    if (!server.Listening()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const WebClientResponse result = Fetched(server.Url("localhost"));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(Text(result.body), "xxxxx");
}

// "https://" reaches a server only when its certificate comes from an authority trusted here and
// names the host among its subject alternative names; a common name alone names nothing.
TEST(WebClientCURL, SpeaksTlsOnlyWithAServerWhoseCertificateNamesTheHost)
{
    Standin::TlsStandin standin;
    standin.Process().Post("files/put", R"({"path": "/files/a.bin", "body": ")" + Base64(Bytes{'t', 'l', 's'}) + "\"}");
    const struct Case {
        const char* what;
        const char* host;
        uint16_t port;
        bool accepted;
    } cases[] = {
        {"a trusted certificate for the address", "127.0.0.1", standin.Trusted(), true},
        {"a trusted certificate for the name", "localhost", standin.Trusted(), true},
        {"a certificate that names the host only as its common name", "localhost", standin.CommonNameOnly(), false},
        {"a certificate for another name", "localhost", standin.Elsewhere(), false},
        {"a certificate for another address", "127.0.0.1", standin.Elsewhere(), false},
        {"a certificate that no trusted authority signed", "127.0.0.1", standin.Stranger(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also drops what the earlier cases left in the log, so the count below is for this case
        // alone.
        standin.Process().Post("requests/clear", "{}");
        const WebClientResponse result = Fetched(Standin::TlsStandin::Url(c.host, c.port, "files/a.bin"));
        EXPECT_EQ(result.status, c.accepted ? 200 : 116);
        EXPECT_EQ(Text(result.body), c.accepted ? "tls" : "");
        // A count of 0 shows that the refusal comes before the request is sent, not after the
        // reply has been read.
        EXPECT_EQ(standin.Process().RequestCount(), c.accepted ? 1 : 0) << "what reached the server";
    }
}

TEST(WebClientCURL, AReplyLargerThanAWebMethodReplyMayBeFailsWithoutKeepingTheRest)
{
    // One byte over the limit, the smallest size that has to fail.
    const std::size_t announced = WebRequest::MaxReplyBytes + 1;
    OneReplyServer server(AF_INET, OkHead(announced), announced);
    const WebClientResponse result = Fetched(server.Url("127.0.0.1"));
    EXPECT_EQ(result.status, 116);
    // The part received before the limit may remain in the record, so the size is bounded and not
    // expected to be zero.
    EXPECT_LE(result.body.Count(), WebRequest::MaxReplyBytes);
}

// With no transfer under way there is nothing to wait for, so Update reports the end at once and
// the status stays 0, neither success nor failure.
TEST(WebClientCURL, AClientThatNeverStartedIsFinishedWithAnEmptyRecord)
{
    WebClientCURL client;
    EXPECT_TRUE(client.Update());
    EXPECT_EQ(client.GetStatus(), 0);
    EXPECT_EQ(client.GetBody(), nullptr);
    EXPECT_EQ(client.GetContentLength(), 0);
    WebClientResponse result;
    // A value that Finish has to overwrite; a record left untouched would otherwise look the same
    // as an emptied one.
    result.status = 7;
    client.Finish(result);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(client.SupportsDownloadToFile());
    EXPECT_FALSE(client.IsDownloadingToFile());
}

TEST(WebClientFactoryCURL, MakesANewLibcurlClientEachTime)
{
    WebClientFactoryCURL factory;
    const std::unique_ptr<WebClient> first(factory.Create());
    const std::unique_ptr<WebClient> second(factory.Create());
    EXPECT_NE(dynamic_cast<WebClientCURL*>(first.get()), nullptr);
    // Both clients are alive here, so equal pointers could not come from a reused address.
    EXPECT_NE(first.get(), second.get());
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
