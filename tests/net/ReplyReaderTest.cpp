#include "base/TextConversion.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonValue.h"
#include "net/JsonPostAsyncTask.h"
#include "net/ReplyReader.h"
#include "net/ReplyReading.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodRequest.h"
#include "net/WebResponse.h"
#include "tests/net/MainThreadClock.h"
#include "tests/net/OneReplyServer.h"
#include "tests/net/ServiceReplies.h"
#include "tests/net/StandinFixture.h"
#include "tests/net/TestConnection.h"
#include "tests/net/WatchedCipher.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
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
    // Of the failure, without the URL called.
    int32_t code = 0;
    std::string message;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << outcome.successes << " successes of " << outcome.count << " objects, " << outcome.errors
         << " errors, code " << outcome.code << " \"" << outcome.message << '"';
}

void RecordList(const JsonMember& result, void* userData)
{
    auto& outcome = *static_cast<Outcome*>(userData);
    ++outcome.successes;
    const JsonMemberList* list = result.GetValue().GetArray();
    outcome.count = list == nullptr ? 0 : list->Count();
}

void RecordError(MethodCallException* error, void* userData)
{
    auto& outcome = *static_cast<Outcome*>(userData);
    ++outcome.errors;
    outcome.code = error->GetErrorCode();
    outcome.message = WideToAnsi(error->Exception::GetMessage().CStr()).Get();
}

std::string ObjectsText(uint32_t count)
{
    std::string text = R"({"Result":[)";
    for (uint32_t i = 0; i < count; ++i) {
        text += i == 0 ? R"({"a":1})" : R"(,{"a":1})";
    }
    return text + "]}";
}

// What is done to the encrypted payload before it is compressed and sent.
enum class Spoil { None, ShortByOne, LastBlockAboveTheModulus };

struct Form {
    const char* name;
    bool compressed;
    int32_t encryption;
    Spoil spoil = Spoil::None;
};

// The whole HTTP reply of the service to a call whose result is the objects.
std::string ServiceReply(const Form& form, uint32_t count = objectCount)
{
    Array<uint8_t> payload = Sealed(ObjectsText(count), form.encryption);
    if (form.spoil == Spoil::ShortByOne) {
        payload.RemoveLast();
    } else if (form.spoil == Spoil::LastBlockAboveTheModulus) {
        const auto blockSize = static_cast<uint32_t>(std::strlen(TestConnection::RsaModulusHex) / 2);
        std::fill(payload.end() - blockSize, payload.end(), uint8_t{0xFF});
    }
    const std::string body = Text(FlaggedBody(payload, form.compressed, form.encryption));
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
    // The reply read as a task that has no reader reads it: every step in the frames.
    Outcome ReadInFrames(const std::string& reply)
    {
        OneReplyServer server(AF_INET, reply, 0);
        TestConnection connection(Wide(server.Url("127.0.0.1")));
        connection.RegisterListener();
        Outcome outcome;
        const std::unique_ptr<JsonPostAsyncTask> task = BuildWebMethodRequest(
            connection, connection.GetWebServiceUrl(), u"MiscServices", u"GetCurrentTimeUtc", u"", &ResultHandler,
            &OnWebMethodTransportError,
            std::make_unique<WebMethodCallbacks<ResultSuccess>>(&RecordList, &RecordError, &outcome), PlainCallMode);
        task->Start(0.0f);
        RunFramesUntil(connection, [&] { return task->Update(0.033f); });
        task->Complete();
        return outcome;
    }

    MainThreadClock& clock_ = SharedMainThreadClock();
    Os::ScopedTimeSource timeSource_{clock_};
};

// What a reply of half a megabyte costs is spent on the reader's thread, in every form the flag
// bytes give, the decryption included; the reply reaches its callback as it does when read in the
// frames, and so does the failure of a reply that cannot be decrypted.
TEST_F(ReplyReaderTest, ALargeReplyIsReadOffTheTickingThreadAsItIsReadInTheFrames)
{
    const Form forms[] = {
        {"plain", false, 0},
        {"compressed", true, 0},
        {"AES", false, Cryptography::AesMode},
        {"AES and compressed", true, Cryptography::AesMode},
        {"RSA blocks", false, Cryptography::RsaMode},
        {"RSA blocks and compressed", true, Cryptography::RsaMode},
        {"AES one byte short", false, Cryptography::AesMode, Spoil::ShortByOne},
        {"RSA blocks one byte short", false, Cryptography::RsaMode, Spoil::ShortByOne},
        {"RSA blocks, the last above the modulus, compressed", true, Cryptography::RsaMode,
         Spoil::LastBlockAboveTheModulus},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string reply = ServiceReply(form);
        const Outcome inFrames = ReadInFrames(reply);
        EXPECT_EQ(inFrames.successes + inFrames.errors, 1);

        OneReplyServer server(AF_INET, reply, 0);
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
        EXPECT_EQ(outcome, inFrames);
        if (form.spoil == Spoil::None) {
            EXPECT_EQ(outcome.count, objectCount);
            // Read in a tick, the reply would cost the ticks all that the reader spends and more,
            // and the reader next to nothing; their receiving of it costs a thirteenth of what the
            // reader spends at most, also under the sanitizers on two cores with two busy loops.
            EXPECT_LT(ticks, reader) << "CPU seconds of the ticks, beside the reader's " << reader;
        } else {
            EXPECT_EQ(outcome.message, "The encrypted reply cannot be decrypted");
        }
        EXPECT_EQ(connection.Factory().Alive(), 0);
    }
}

// The connection's cipher is used where the ticks run and nowhere else: a reply that costs to
// decrypt is decrypted on the reader with a copy of the cipher made for it, a small one in the
// tick with the cipher itself, and so is one whose cipher cannot be copied.
TEST_F(ReplyReaderTest, TheReaderDecryptsWithACopyOfTheCipherAndTheTicksWithTheCipher)
{
    const struct Case {
        Form form;
        uint32_t count;
        bool cloneable;
        bool onReader;
    } cases[] = {
        {{"large, AES", false, Cryptography::AesMode}, objectCount, true, true},
        {{"large, RSA blocks and compressed", true, Cryptography::RsaMode}, objectCount, true, true},
        {{"a little more RSA blocks than a tick decrypts", false, Cryptography::RsaMode},
         ReplyReading::InlineRsaBytes / 8 + 1, true, true},
        {{"small, AES", false, Cryptography::AesMode}, 16, true, false},
        {{"small, RSA blocks", false, Cryptography::RsaMode}, 16, true, false},
        {{"large, AES, no copy can be made", false, Cryptography::AesMode}, objectCount, false, false},
    };
    const std::string ticking = CipherUses::ThisThreadName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form.name);
        OneReplyServer server(AF_INET, ServiceReply(c.form, c.count), 0);
        CipherWatchedConnection connection(Wide(server.Url("127.0.0.1")), c.cloneable);
        Outcome outcome;
        Call(connection, outcome);
        RunFramesUntil(connection, [&] {
            connection.Tick();
            return outcome.successes + outcome.errors > 0;
        });
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.count, c.count);
        const std::string expected = c.onReader ? ReplyReader::Name : ticking;
        EXPECT_EQ(connection.Uses().Taken(), std::set<CipherUses::Use>({{c.onReader, expected}}))
            << "(by a copy, on the thread)";
    }
}

// The connection goes while its two calls' replies are read, one on the reader, the other
// waiting for it: no callback comes after that, the reader ends with the connection, and nothing
// is left behind (as the leak check of the sanitizer build tells).
TEST_F(ReplyReaderTest, NoCallComesBackOnceItsConnectionHasGoneWhileTheRepliesWereRead)
{
    const std::string reply = ServiceReply({"plain", false, 0});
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
