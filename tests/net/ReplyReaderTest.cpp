#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonValue.h"
#include "net/ReplyReader.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodRequest.h"
#include "net/WebResponse.h"
#include "tests/net/MainThreadClock.h"
#include "tests/net/OneReplyServer.h"
#include "tests/net/ServiceReplies.h"
#include "tests/net/StandinFixture.h"
#include "tests/net/TestConnection.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace NexluminaBootStrapper::Testing {
namespace {

// Small objects are the shape that costs a parse the most for its bytes: half a MiB of them, 32
// times what a tick would read itself.
constexpr uint32_t objectCount = 64 * 1024;

struct Outcome {
    int successes = 0;
    int errors = 0;
    uint32_t count = 0;
};

void RecordList(const JsonMember& result, void* userData)
{
    auto& outcome = *static_cast<Outcome*>(userData);
    ++outcome.successes;
    const JsonMemberList* list = result.GetValue().GetArray();
    outcome.count = list == nullptr ? 0 : list->Count();
}

void RecordError(MethodCallException*, void* userData)
{
    ++static_cast<Outcome*>(userData)->errors;
}

// The whole HTTP reply of the service to a call whose result is the objects.
std::string ServiceReply(bool compressed, bool encrypted)
{
    std::string text = R"({"Result":[)";
    for (uint32_t i = 0; i < objectCount; ++i) {
        text += i == 0 ? R"({"a":1})" : R"(,{"a":1})";
    }
    const std::string body = Text(ReplyBody(text + "]}", compressed, encrypted));
    return OkHead(body.size()) + body;
}

double ReaderCpuSeconds()
{
    return ThreadCpuSeconds(ReplyReader::Name).value_or(0.0);
}

class ReplyReaderTest : public ::testing::Test {
protected:
    void Call(TestConnection& connection, Outcome& outcome)
    {
        CallWebMethodAsync(connection, u"MiscServices", u"GetCurrentTimeUtc", u"", &ResultHandler, &RecordList,
                           &RecordError, &outcome, PlainCallMode);
    }
    // Calls the step, which ticks the connection as a frame does, until it returns true.
    void RunFramesUntil(TestConnection& connection, const std::function<bool()>& step)
    {
        ASSERT_TRUE(RunUntil(connection, clock_, 0.033, 0.016f, step)) << "not there within the real-time limit";
    }

    MainThreadClock& clock_ = SharedMainThreadClock();
    Os::ScopedTimeSource timeSource_{clock_};
};

// What a reply of half a megabyte costs is spent on the reader's thread, in every form the flag
// bytes give (the decryption alone runs where the ticks run, with the connection's cipher); the
// reply reaches its callback whole.
TEST_F(ReplyReaderTest, ALargeReplyIsReadOffTheTickingThreadAndArrivesWhole)
{
    const struct Case {
        const char* name;
        bool compressed;
        bool encrypted;
    } cases[] = {
        {"plain", false, false},
        {"compressed", true, false},
        {"encrypted", false, true},
        {"encrypted and compressed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneReplyServer server(AF_INET, ServiceReply(c.compressed, c.encrypted), 0);
        TestConnection connection(Wide(server.Url("127.0.0.1")));
        connection.RegisterListener();
        const double readerBefore = ReaderCpuSeconds();
        Outcome outcome;
        Call(connection, outcome);
        double ticks = 0.0;
        RunFramesUntil(connection, [&] {
            const double before = CallingThreadCpuSeconds();
            connection.Tick();
            ticks += CallingThreadCpuSeconds() - before;
            return outcome.successes + outcome.errors > 0;
        });
        const double reader = ReaderCpuSeconds() - readerBefore;
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.count, objectCount);
        // Read in a tick, the reply would cost the ticks all that the reader spends and more.
        EXPECT_LT(ticks, reader / 2) << "CPU seconds of the ticks, beside the reader's " << reader;
        EXPECT_EQ(connection.Factory().Alive(), 0);
    }
}

// The connection goes while its two calls' replies are read, one on the reader, the other
// waiting for it: no callback comes after that, the reader ends with the connection, and nothing
// is left behind (as the leak check of the sanitizer build tells).
TEST_F(ReplyReaderTest, NoCallComesBackOnceItsConnectionHasGoneWhileTheRepliesWereRead)
{
    const std::string reply = ServiceReply(false, false);
    OneReplyServer first(AF_INET, reply, 0);
    OneReplyServer second(AF_INET, reply, 0);
    Outcome outcome;
    Outcome seen;
    {
        TestConnection connection(Wide(first.Url("127.0.0.1")));
        Call(connection, outcome);
        CallWebMethodAsyncAt(connection, Wide(second.Url("127.0.0.1")), String(), u"MiscServices",
                             u"GetCurrentTimeUtc", u"", &ResultHandler, &RecordList, &RecordError, &outcome,
                             PlainCallMode);
        // The reader has taken the first reply from its client, and parses it for a while.
        RunFramesUntil(connection, [&] {
            connection.Tick();
            return connection.Factory().Alive() <= 1;
        });
        seen = outcome;
    }
    EXPECT_EQ(outcome.successes, seen.successes);
    EXPECT_EQ(outcome.errors, seen.errors);
    EXPECT_EQ(ThreadCpuSeconds(ReplyReader::Name), std::nullopt) << "a reader is left";
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
