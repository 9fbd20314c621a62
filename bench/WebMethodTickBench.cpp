// The launcher's frames while web-method calls are in flight, each case run the way the transport
// now works beside the way it worked before, in one run:
// - ten calls to a web service that takes the connections and never answers: the main thread ticks
//   the task queue 30 times a second for three seconds. Before, every poll of a libcurl client
//   waited up to 16 ms on its sockets; here a client of that kind (the client with such a wait put
//   back before each poll) stands beside the client as it is.
// - one call whose reply is 64 MiB (the most a reply may be) of small objects, of strings or of
//   numbers, plain, compressed, encrypted with AES or in RSA blocks: the frames from the call until
//   its callback has run. Before, the reply was inflated and parsed in a tick; here a task updated
//   without a reply reader (so that it reads its reply in the tick, as every task did) stands
//   beside a task of the queue. An encrypted reply was then, for a while, read on the reader but
//   decrypted in a tick with the connection's cipher; here a connection whose cipher cannot be
//   copied for the reader (so that the tick decrypts, as it did; the note its cipher takes of each
//   operation costs far less than a block) stands beside the queue as well.
//   The longest frame of all, and of those once the reply had arrived (its reading and the frame
//   that delivers it), the most CPU time of the main thread in one frame, the time until the
//   callback and the most memory resident above the start (sampled every millisecond); both ways
//   read with the transport as it is now, so the memory tells what a reading costs wherever it
//   runs, not what it cost before.
// - the largest reply that a tick still reads itself (ReplyReading::InlineBytes of small
//   objects), and the most that it decrypts itself (as much AES, ReplyReading::InlineRsaBytes of
//   RSA blocks): how long that takes on the main thread.
// The goal: no frame longer than the launcher's frame time, 1/30 s.
//
// Usage: web_method_tick_bench
// The replies come from a server on a loopback port in this process.

#include "bench/BenchFigures.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonValue.h"
#include "net/JsonPostAsyncTask.h"
#include "net/ReplyReading.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodRequest.h"
#include "net/WebRequest.h"
#include "net/WebResponse.h"
#include "tests/net/OneReplyServer.h"
#include "tests/net/ServiceReplies.h"
#include "tests/net/SilentServer.h"
#include "tests/net/TestConnection.h"
#include "tests/net/WatchedCipher.h"
#include "tests/support/ThreadCpuClock.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

constexpr int silentCalls = 10;
constexpr int silentFrames = 90;
// As long as a reply may be, behind its flag bytes and with room for the cipher's padding.
constexpr std::size_t replyBytes = WebRequest::MaxReplyBytes - 2 - 16;
// The wait of every poll of the libcurl client before.
constexpr float formerPollWaitSeconds = 0.016f;

double ResidentMiB()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The most memory resident above what was resident at its start, sampled every millisecond on a
// thread of its own while it lives, so that a peak inside a frame counts as one between frames.
class ResidentPeak {
public:
    ResidentPeak() : start_(ResidentMiB()), thread_([this] { Sample(); }) {}
    ~ResidentPeak()
    {
        running_ = false;
        thread_.join();
    }
    double AboveStartMiB() const { return peak_.load() - start_; }

private:
    void Sample()
    {
        while (running_.load()) {
            peak_ = std::max(peak_.load(), ResidentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const double start_;
    std::atomic<double> peak_{0.0};
    std::atomic<bool> running_{true};
    // Declared last: it starts once everything it reads is there.
    std::thread thread_;
};

struct Frames {
    double longest = 0.0;
    // Of the frames after the reply had arrived: while it was read, and the one that delivered it.
    double longestReading = 0.0;
    double mostCpu = 0.0;
    double untilDone = 0.0;
    double mostResidentMiB = 0.0;
};

// Runs frames 30 times a second until done says so (or for the given count), timing each; a frame
// that begins once arrived says so counts as one of the reading.
Frames RunFrames(const std::function<void()>& frame, const std::function<bool()>& done, int count,
                 const std::function<bool()>& arrived = [] { return false; })
{
    Frames frames;
    const auto start = BenchClock::now();
    auto next = start;
    for (int i = 0; i < count && !done(); ++i) {
        const bool reading = arrived();
        const auto frameStart = BenchClock::now();
        const double cpuStart = CallingThreadCpuSeconds();
        frame();
        const double seconds = SecondsSince(frameStart);
        frames.longest = std::max(frames.longest, seconds);
        if (reading) {
            frames.longestReading = std::max(frames.longestReading, seconds);
        }
        frames.mostCpu = std::max(frames.mostCpu, CallingThreadCpuSeconds() - cpuStart);
        next += std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(frameSeconds));
        std::this_thread::sleep_until(next);
    }
    frames.untilDone = SecondsSince(start);
    return frames;
}

void IgnoreSuccess(void*) {}
void IgnoreFailure(MethodCallException*, void*) {}

Frames SilentService(bool former)
{
    SilentServer server(2 * silentCalls);
    TestConnection connection(String(server.Url().c_str()));
    if (former) {
        connection.Factory().WaitInEveryPoll(formerPollWaitSeconds);
    }
    for (int call = 0; call < silentCalls; ++call) {
        CallWebMethodAsync(connection, u"MiscServices", u"GetCurrentTimeUtc", u"", &WebMethodVoidResultHandler,
                           &IgnoreSuccess, &IgnoreFailure, nullptr, PlainCallMode);
    }
    const Frames frames = RunFrames([&] { connection.Tick(); }, [] { return false; }, silentFrames);
    if (server.Connections() != silentCalls) {
        throw std::runtime_error("not every call reached the silent service");
    }
    return frames;
}

enum class Shape { Objects, Strings, Numbers };

const char* NameOf(Shape shape)
{
    switch (shape) {
    case Shape::Objects:
        return "small objects";
    case Shape::Strings:
        return "strings";
    default:
        return "numbers";
    }
}

struct Form {
    const char* name;
    bool compressed;
    int32_t encryption;
};

// As long as the text of a reply in the form may be: the test key's RSA blocks hold 120 bytes of
// it in 128.
std::size_t TextBytes(const Form& form)
{
    return form.encryption == Cryptography::RsaMode ? replyBytes / 128 * 120 : replyBytes;
}

// {"Result":[...]} of the shape, of at most those bytes.
std::string ReplyText(Shape shape, std::size_t bytes)
{
    const std::string element = shape == Shape::Objects ? R"({"a":1})" : shape == Shape::Strings ? R"("abcdefgh")" : "12345";
    std::string text = R"({"Result":[)";
    text.reserve(bytes);
    while (text.size() + element.size() + 3 <= bytes) {
        text += element;
        text += ',';
    }
    text.back() = ']';
    return text + "}";
}

struct Delivery {
    bool done = false;
    uint32_t elements = 0;
};

void NoteList(const JsonMember& result, void* userData)
{
    auto& delivery = *static_cast<Delivery*>(userData);
    delivery.done = true;
    const JsonMemberList* list = result.GetValue().GetArray();
    delivery.elements = list == nullptr ? 0 : list->Count();
}

// The failure ends the frames too; the count of elements tells it.
void NoteFailure(MethodCallException*, void* userData)
{
    static_cast<Delivery*>(userData)->done = true;
}

// How the reply is read: every step in the tick, as before the reply reader; on the reader but
// decrypted in the tick, as before the reader decrypted with a copy of the cipher; or as now.
enum class Way { InTheTick, DecryptedInTheTick, Now };

std::unique_ptr<TestConnection> ConnectionFor(Way way, const String& url)
{
    if (way == Way::DecryptedInTheTick) {
        return std::make_unique<CipherWatchedConnection>(url, false);
    }
    auto connection = std::make_unique<TestConnection>(url);
    connection->RegisterListener();
    return connection;
}

Frames LargeReply(const std::string& reply, Way way, uint32_t expected)
{
    // What earlier cases freed goes back to the system, so that each starts from what it holds.
    ::malloc_trim(0);
    OneReplyServer server(AF_INET, reply, 0);
    const std::unique_ptr<TestConnection> connection = ConnectionFor(way, String(server.Url("127.0.0.1").c_str()));
    Delivery delivery;
    const ResidentPeak resident;
    std::unique_ptr<JsonPostAsyncTask> inTicks;
    std::function<void()> frame;
    if (way == Way::InTheTick) {
        auto callbacks = std::make_unique<WebMethodCallbacks<ResultSuccess>>(&NoteList, &NoteFailure, &delivery);
        inTicks = BuildWebMethodRequest(*connection, connection->GetWebServiceUrl(), u"MiscServices",
                                        u"GetCurrentTimeUtc", u"", &ResultHandler, &OnWebMethodTransportError,
                                        std::move(callbacks), PlainCallMode);
        inTicks->Start(0.0f);
        frame = [&] {
            if (inTicks != nullptr && inTicks->Update(static_cast<float>(frameSeconds))) {
                inTicks->Complete();
                inTicks.reset();
            }
        };
    } else {
        CallWebMethodAsync(*connection, u"MiscServices", u"GetCurrentTimeUtc", u"", &ResultHandler, &NoteList,
                           &NoteFailure, &delivery, PlainCallMode);
        frame = [&] { connection->Tick(); };
    }
    // Read in the tick, the reply is read in the frame in which it arrives.
    Frames frames = RunFrames(frame, [&] { return delivery.done; }, 1 << 30,
                              [&] { return connection->Factory().InFlight() == 0; });
    if (way == Way::InTheTick) {
        frames.longestReading = frames.longest;
    }
    frames.mostResidentMiB = resident.AboveStartMiB();
    if (delivery.elements != expected) {
        throw std::runtime_error("the reply did not arrive whole");
    }
    return frames;
}

uint32_t ElementsOf(const std::string& text)
{
    return static_cast<uint32_t>(std::count(text.begin(), text.end(), ',') + 1);
}

// The best of a few timings of the work, in seconds.
double BestSeconds(const std::function<void()>& work)
{
    double best = 1e300;
    for (int round = 0; round < 20; ++round) {
        const auto start = BenchClock::now();
        work();
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

// The seconds that a tick takes to read, itself, the largest reply it still reads.
double InlineReading()
{
    const std::string text = ReplyText(Shape::Objects, ReplyReading::InlineBytes - 2);
    return BestSeconds([&] {
        Array<uint8_t> body;
        body.Insert(0, static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
        if (WebResponse::FromText(body, String(u"http://127.0.0.1/"))->IsError()) {
            throw std::runtime_error("the small reply did not parse");
        }
    });
}

// The seconds that a tick takes to decrypt, itself, the most of the mode that it still decrypts:
// ciphertext of at most those bytes.
double InlineDecryption(int32_t mode, uint32_t bytes)
{
    Array<uint8_t> sealed;
    for (std::size_t plainBytes = bytes; sealed.IsEmpty() || sealed.Count() > bytes; plainBytes -= 8) {
        sealed = Sealed(ReplyText(Shape::Objects, plainBytes), mode);
    }
    TestConnection connection(String(u"http://127.0.0.1/"));
    connection.RegisterListener();
    return BestSeconds([&] {
        Array<uint8_t> plain;
        if (!connection.GetCryptography().Decrypt(sealed, plain, mode)) {
            throw std::runtime_error("the small reply did not decrypt");
        }
    });
}

// The figure of the way before (a waiting poll, a reply read in the tick) beside the one now.
void PrintPair(const char* what, double former, double now)
{
    std::printf("  %-44s before %9.4f  now %9.4f  ratio %8.1f\n", what, former, now, former / now);
}

void PrintFrames(const Frames& former, const Frames& now)
{
    PrintPair("longest frame (s)", former.longest, now.longest);
    PrintPair("longest frame once it had arrived (s)", former.longestReading, now.longestReading);
    PrintPair("most CPU of the main thread in a frame (s)", former.mostCpu, now.mostCpu);
    PrintPair("until the callback (s)", former.untilDone, now.untilDone);
    PrintPair("most memory resident above the start (MiB)", former.mostResidentMiB, now.mostResidentMiB);
}

} // namespace

int main()
{
    // Each figure as it comes: the whole run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        std::printf("the launcher's frame time: %.4f s\n\n", frameSeconds);
        std::printf("%d calls to a web service that never answers, %d frames:\n", silentCalls, silentFrames);
        const Frames formerSilent = SilentService(true);
        const Frames silent = SilentService(false);
        PrintPair("longest frame (s)", formerSilent.longest, silent.longest);
        PrintPair("most CPU of the main thread in a frame (s)", formerSilent.mostCpu, silent.mostCpu);
        std::printf("  ratio longest frame / frame time now: %.3f (goal at most 1)\n\n", silent.longest / frameSeconds);

        const Form forms[] = {{"plain", false, 0},
                              {"compressed", true, 0},
                              {"encrypted with AES", false, Cryptography::AesMode},
                              {"in RSA blocks", false, Cryptography::RsaMode}};
        for (const Shape shape : {Shape::Objects, Shape::Strings, Shape::Numbers}) {
            for (const Form& form : forms) {
                if (shape != Shape::Objects && (form.compressed || form.encryption != 0)) {
                    continue;
                }
                const std::string text = ReplyText(shape, TextBytes(form));
                const uint32_t elements = ElementsOf(text);
                const Array<uint8_t> body = ReplyBody(text, form.compressed, form.encryption);
                const std::string reply = OkHead(body.Count()) +
                                          std::string(reinterpret_cast<const char*>(body.Data()), body.Count());
                std::printf("a reply of %.1f MiB of %s (%u of them), %s, %.1f MiB on the wire:\n",
                            static_cast<double>(text.size()) / (1 << 20), NameOf(shape), elements, form.name,
                            static_cast<double>(body.Count()) / (1 << 20));
                const Frames inTheTick = LargeReply(reply, Way::InTheTick, elements);
                const Frames now = LargeReply(reply, Way::Now, elements);
                std::printf(" before: read in the tick\n");
                PrintFrames(inTheTick, now);
                if (form.encryption != 0) {
                    std::printf(" before: read on the reader, decrypted in the tick\n");
                    PrintFrames(LargeReply(reply, Way::DecryptedInTheTick, elements), now);
                }
                std::printf("  ratio longest frame / frame time now: %.3f (goal at most 1)\n\n",
                            now.longest / frameSeconds);
            }
        }
        std::printf("the largest reply a tick reads itself, %u bytes of small objects: %.6f s\n",
                    ReplyReading::InlineBytes, InlineReading());
        std::printf("the most a tick decrypts itself, %u bytes of AES: %.6f s; %u bytes of RSA blocks: %.6f s\n",
                    ReplyReading::InlineBytes, InlineDecryption(Cryptography::AesMode, ReplyReading::InlineBytes),
                    ReplyReading::InlineRsaBytes,
                    InlineDecryption(Cryptography::RsaMode, ReplyReading::InlineRsaBytes));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "web_method_tick_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
