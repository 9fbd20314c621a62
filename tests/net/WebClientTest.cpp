/*
 * Checks what the web client base class does for its implementations: the watchdog, the
 * preparation of the body, and the query string built from the pairs. ScriptedClient takes the
 * place of an implementation. Request hands it the prepared data through BeginRequest, Poll runs
 * its Update, and GetResult takes the record from its Finish unless the watchdog has ended the
 * request. Time comes from a held clock that the tests move by hand, so long time-outs cost no
 * real time.
 */
#include "base/Compression.h"
#include "net/WebClient.h"
#include "platform/Clock.h"
#include "tests/net/HeldClock.h"
#include "tests/net/StandinFixture.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// A client whose transfer never ends by itself; it records what the base hands it and reports
// progress when told to.
class ScriptedClient : public WebClient {
public:
    // Called by the base after it has prepared the body, so sentBody and sentBinary show the
    // outcome of that step and not what the test passed to Request.
    void BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                      bool binary) override
    {
        began = true;
        sentMethod = method;
        sentUrl = url;
        sentPairs = pairs.Count();
        sentBody = body;
        sentBinary = binary;
    }
    bool Update() override
    {
        // Marking progress starts the watchdog's wait again, which is how a real transfer stays
        // alive while bytes keep coming.
        if (progressOnUpdate) {
            MarkProgress();
        }
        return false;
    }
    void Finish(WebClientResponse& result) override
    {
        // Filled with values that are easy to recognise, so a test can tell whether the record
        // came from here or from the base.
        result.Reset();
        result.status = 200;
        result.body = ByteArray("held by the implementation");
        result.contentType = u"text/plain";
    }
    int32_t GetStatus() const override { return 0; }
    const Array<uint8_t>* GetBody() const override { return nullptr; }
    int32_t GetBytesReceived() const override { return 0; }
    int32_t GetContentLength() const override { return 0; }

    bool progressOnUpdate = false;
    bool began = false;
    int32_t sentMethod = -1;
    String sentUrl;
    uint32_t sentPairs = 0;
    Array<uint8_t> sentBody;
    bool sentBinary = false;
};

class WebClientBase : public ::testing::Test {
protected:
    // Polls every step seconds (poll number -> extra seconds before that poll) until the
    // watchdog ends the request; the clock time from the request's start to that poll.
    double SecondsUntilGivenUp(float timeout, double step, const std::vector<std::pair<int, double>>& pauses = {})
    {
        const double start = clock_.NowSeconds();
        client_.Request(WebClient::MethodGet, u"http://127.0.0.1/x", RequestHeaderList(), timeout);
        // The cap ends the loop for a request that never gives up; the result is then -1, which no
        // real duration can be.
        for (int poll = 0; poll < 100000; ++poll) {
            // The clock moves before the poll, so the first poll comes one step after the request
            // and not at the same instant.
            clock_.Advance(step);
            for (const auto& [at, seconds] : pauses) {
                if (at == poll) {
                    // Added to the step: a pause of 4.5 with a step of 0.5 makes a gap of 5
                    // seconds between two polls.
                    clock_.Advance(seconds);
                }
            }
            if (client_.Poll()) {
                return clock_.NowSeconds() - start;
            }
        }
        return -1.0;
    }

    // Shared with other tests and never set back here, so durations are taken as differences from
    // a start time.
    HeldClock& clock_ = SharedHeldClock();
    Os::ScopedTimeSource timeSource_{clock_};
    ScriptedClient client_;
};

// Zero and negative time-outs stand for 30 seconds. Being exactly at the limit is not enough: with
// steps of 0.5 the poll at 5.0 passes and the one at 5.5 ends the request; with steps of 0.3 the
// polls fall at 4.8 and then 5.1.
TEST_F(WebClientBase, WatchdogEndsTheRequestAtTheFirstPollPastItsTimeout)
{
    EXPECT_NEAR(SecondsUntilGivenUp(0.0f, 0.5), 30.5, 1e-6);
    EXPECT_NEAR(SecondsUntilGivenUp(-1.0f, 0.5), 30.5, 1e-6);
    EXPECT_NEAR(SecondsUntilGivenUp(5.0f, 0.5), 5.5, 1e-6);
    EXPECT_NEAR(SecondsUntilGivenUp(5.0f, 0.3), 5.1, 1e-6);
}

// A gap of more than one second is taken out of the count, but the time before it still counts. In
// the second case 5 seconds have passed before the gap and 25.5 follow it, which gives 35.5 with
// the gap; starting afresh after the gap would give 40.5.
TEST_F(WebClientBase, APauseOfTheCallersLoopIsNotCountedAsTimeWithoutProgress)
{
    // A first poll that comes 5 s after the request, on a client that has not polled before.
    EXPECT_NEAR(SecondsUntilGivenUp(30.0f, 0.5, {{0, 4.5}}), 35.5, 1e-6);
    // One gap of 5 s between two polls.
    EXPECT_NEAR(SecondsUntilGivenUp(30.0f, 0.5, {{10, 4.5}}), 35.5, 1e-6);
    // A gap of up to one second counts.
    EXPECT_NEAR(SecondsUntilGivenUp(30.0f, 0.5, {{10, 0.5}}), 30.5, 1e-6);
}

TEST_F(WebClientBase, ProgressKeepsTheRequestAlive)
{
    client_.progressOnUpdate = true;
    // The loop covers 100000 polls of half a second against a time-out of one second; the negative
    // result means that none of them ended the request.
    EXPECT_LT(SecondsUntilGivenUp(1.0f, 0.5), 0.0);
}

TEST_F(WebClientBase, ResultAfterTheWatchdogIsTheBasesFailureWhateverTheImplementationHolds)
{
    // The duration does not matter here; the call is made to leave the client in the state after
    // the watchdog.
    SecondsUntilGivenUp(2.0f, 0.5);
    WebClientResponse result;
    // Old content in the caller's record has to go too, so an empty body afterwards shows that
    // GetResult cleared it.
    result.body = ByteArray("stale");
    client_.GetResult(result);
    EXPECT_EQ(result.url, String(u"http://127.0.0.1/x"));
    EXPECT_EQ(result.status, 116);
    EXPECT_EQ(result.statusText, String(u"File Download Failed"));
    EXPECT_TRUE(result.body.IsEmpty());
    EXPECT_TRUE(result.contentType.IsEmpty());
}

TEST_F(WebClientBase, ResultBeforeTheWatchdogComesFromTheImplementation)
{
    client_.Request(WebClient::MethodGet, u"http://127.0.0.1/x", RequestHeaderList(), 2.0f);
    WebClientResponse result;
    // No poll has run, so the watchdog cannot have ended the request and the record is the one
    // Finish fills in.
    client_.GetResult(result);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(Text(result.body), "held by the implementation");
}

// The names are matched without regard to case, and their presence alone decides: "ENCRYPTION"
// with "0" still makes the body binary, and "Zlib" with an empty value still deflates it. A zlib
// pair implies a binary body, while an encryption pair alone leaves the bytes as they are.
TEST_F(WebClientBase, EncryptionAndZlibPairsMakeTheBodyBinaryAndZlibDeflatesIt)
{
    struct Case {
        std::vector<std::pair<const char16_t*, const char16_t*>> pairs;
        bool binary;
        bool deflated;
    };
    const Case cases[] = {
        {{}, false, false},
        {{{u"a", u"1"}}, false, false},
        {{{u"encryption", u"2"}}, true, false},
        {{{u"ENCRYPTION", u"0"}}, true, false},
        {{{u"zlib", u"1"}}, true, true},
        {{{u"Zlib", u""}, {u"encryption", u"2"}}, true, true},
        {{{u"encryption", u"2"}, {u"zlib", u"1"}}, true, true},
    };
    const std::string body = "{\"webObject\":\"GameVersions\",\"params\":[]}";
    for (const Case& c : cases) {
        ScriptedClient client;
        RequestHeaderList pairs;
        for (const auto& [name, value] : c.pairs) {
            pairs.Add(name, value);
        }
        client.Request(WebClient::MethodPost, u"http://127.0.0.1/WebObjects.ashx", pairs, ByteArray(body), 0.0f);
        ASSERT_TRUE(client.began);
        EXPECT_EQ(client.sentMethod, WebClient::MethodPost);
        EXPECT_EQ(client.sentUrl, String(u"http://127.0.0.1/WebObjects.ashx"));
        // The encryption and zlib pairs are not used up by the base; the implementation still
        // receives them with the others.
        EXPECT_EQ(client.sentPairs, pairs.Count());
        EXPECT_EQ(client.sentBinary, c.binary) << c.pairs.size() << " pairs";
        if (!c.deflated) {
            EXPECT_EQ(Text(client.sentBody), body);
            continue;
        }
        Array<uint8_t> inflated;
        EXPECT_TRUE(DecompressBuffer(client.sentBody, inflated, 1024));
        // Compared after inflating, since the compressed bytes themselves may differ between zlib
        // builds.
        EXPECT_EQ(Text(inflated), body);
    }
}

// An empty list gives no question mark, a repeated name is kept, and an empty value keeps its
// equals sign. Text is encoded as UTF-8 first and then byte by byte, so one character can become
// several escapes: U+00E9 turns into %C3%A9. A space becomes %20 and not a plus sign.
TEST(BuildQueryString, JoinsThePairsInOrderAndPercentEncodesWhatCouldChangeTheQuery)
{
    struct Case {
        std::vector<std::pair<const char16_t*, const char16_t*>> pairs;
        const char16_t* query;
    };
    const Case cases[] = {
        {{}, u""},
        {{{u"a", u"1"}, {u"b", u"x y"}}, u"?a=1&b=x%20y"},
        {{{u"CompEncInBody", u"1"}}, u"?CompEncInBody=1"},
        {{{u"authToken", u"5-0123456789ABCDEFabcdef0123456789"}, {u"gameId", u"7"}, {u"v", u"1.0_2~x"}},
         u"?authToken=5-0123456789ABCDEFabcdef0123456789&gameId=7&v=1.0_2~x"},
        {{{u"a&b", u"c=d&e"}, {u"q", u"#?/+%"}}, u"?a%26b=c%3Dd%26e&q=%23%3F%2F%2B%25"},
        {{{u"name", u"\u00e9\u20ac"}}, u"?name=%C3%A9%E2%82%AC"},
        {{{u"same", u"1"}, {u"same", u"2"}, {u"empty", u""}}, u"?same=1&same=2&empty="},
    };
    for (const Case& c : cases) {
        RequestHeaderList pairs;
        for (const auto& [name, value] : c.pairs) {
            pairs.Add(name, value);
        }
        EXPECT_EQ(BuildQueryString(pairs), String(c.query));
    }
}

TEST(RequestHeaderList, AppendsInOrderWithoutReplacingAndWritesIntegersInDecimal)
{
    RequestHeaderList pairs;
    pairs.Add(u"gameId", u"7");
    // The name is already in the list; the count of 3 below shows that this adds a second entry
    // beside the first.
    pairs.AddInt(u"gameId", -12);
    pairs.AddInt(u"encryption", 2);
    ASSERT_EQ(pairs.Count(), 3u);
    EXPECT_EQ(pairs.At(0).value, String(u"7"));
    EXPECT_EQ(pairs.At(1).name, String(u"gameId"));
    EXPECT_EQ(pairs.At(1).value, String(u"-12"));
    EXPECT_EQ(pairs.At(2).value, String(u"2"));
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
