// Parses and writes a 20 MB document shaped like a web-method reply (an array of records with
// strings, numbers, nested objects and dates) with JsonObject and with RapidJSON, and prints the
// throughput of each in MB/s (10^6 bytes of the document per second) and the ratio of their times,
// each the best of a few runs taken in turns.
#include "base/TextConversion.h"
#include "json/BlockAllocator.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonParser.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

constexpr std::size_t documentBytes = 20'000'000;
constexpr int repetitions = 7;

class Random {
public:
    uint32_t Next()
    {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state_ >> 33);
    }

private:
    uint64_t state_ = 42;
};

std::string Hex(Random& random, int digits)
{
    static constexpr char alphabet[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits; ++i) {
        text += alphabet[random.Next() % 16];
    }
    return text;
}

std::string Record(Random& random, uint32_t index)
{
    const uint32_t seconds = 1300000000 + random.Next() % 200000000;
    std::string record = "{\"Id\":{\"Shard\":" + std::to_string(random.Next() % 8) + ",\"Id\":\"" + Hex(random, 32) +
                         "\"},\"Name\":\"Player " + std::to_string(index) +
                         " \\\"the bold\\\" caf\xC3\xA9\",\"Level\":" + std::to_string(random.Next() % 100) +
                         ",\"Score\":" + std::to_string(random.Next() % 100000) + "." +
                         std::to_string(random.Next() % 100) + ",\"Active\":" +
                         (random.Next() % 2 == 0 ? "true" : "false") + ",\"Created\":\"\\/Date(" +
                         std::to_string(seconds) + "000)\\/\",\"LastSeen\":\"\\/Date(" + std::to_string(seconds + 3600) +
                         ")\\/\",\"Stats\":{\"Wins\":" + std::to_string(random.Next() % 1000) +
                         ",\"Losses\":" + std::to_string(random.Next() % 1000) + ",\"Ratio\":0." +
                         std::to_string(random.Next() % 1000) + ",\"Region\":\"eu-west\"},\"Tags\":[\"party\",\"ranked\"," +
                         std::to_string(random.Next() % 50) + "],\"Clan\":null}";
    return record;
}

std::string ReplyDocument(uint32_t& records)
{
    Random random;
    std::string document = "{\"Result\":[";
    records = 0;
    while (document.size() < documentBytes) {
        if (records > 0) {
            document += ',';
        }
        document += Record(random, records++);
    }
    document += "],\"id\":1}";
    return document;
}

double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few runs, in seconds.
double Best(const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        best = std::min(best, Seconds(run));
    }
    return best;
}

struct Pair {
    double ours = 1e300;
    double theirs = 1e300;
};

// The best of a few runs of each, taken in turns, so that both see the machine alike.
Pair BestOfBoth(const std::function<void()>& ours, const std::function<void()>& theirs)
{
    Pair best;
    for (int i = 0; i < repetitions; ++i) {
        best.ours = std::min(best.ours, Seconds(ours));
        best.theirs = std::min(best.theirs, Seconds(theirs));
    }
    return best;
}

double MegabytesPerSecond(std::size_t bytes, double seconds)
{
    return static_cast<double>(bytes) / 1e6 / seconds;
}

uint32_t ResultCount(const JsonObject& reply)
{
    const JsonMember* result = reply.FindMember(String(u"Result"));
    const JsonMemberList* list = result == nullptr ? nullptr : result->GetValue().GetArray();
    return list == nullptr ? 0 : list->Count();
}

} // namespace

int main()
{
    uint32_t records = 0;
    const std::string document = ReplyDocument(records);
    const String wideDocument(AnsiToWide(document.c_str()).Get());
    std::printf("document: %zu bytes, %u records\n\n", document.size(), records);

    // The web-method reply path: a writable UTF-8 copy parsed in place, the tree copied into the object.
    std::unique_ptr<JsonObject> reply;
    rapidjson::Document reference;
    const Pair parse = BestOfBoth([&] {
        // The text and its NUL, in one allocation.
        std::vector<char> buffer(document.c_str(), document.c_str() + document.size() + 1);
        BlockAllocator allocator(1024);
        char* errorPosition = nullptr;
        const char* errorText = nullptr;
        int32_t errorLine = 0;
        reply = std::make_unique<JsonObject>();
        reply->Parse(buffer.data(), errorPosition, errorText, errorLine, allocator);
    }, [&] { reference.Parse(document.c_str()); });
    uint32_t fromText = 0;
    const double oursFromString = Best([&] { fromText = ResultCount(JsonObject(wideDocument)); });
    if (ResultCount(*reply) != records || fromText != records || reference.HasParseError() ||
        reference["Result"].Size() != records) {
        std::fprintf(stderr, "a parser did not read every record\n");
        return 1;
    }

    std::printf("parse                                   MB/s\n");
    std::printf("  JsonObject, UTF-8 reply path     %8.1f\n", MegabytesPerSecond(document.size(), parse.ours));
    std::printf("  JsonObject from String (UTF-16)  %8.1f\n", MegabytesPerSecond(document.size(), oursFromString));
    std::printf("  RapidJSON Document::Parse        %8.1f\n", MegabytesPerSecond(document.size(), parse.theirs));
    std::printf("  time, JsonObject (reply path) / RapidJSON: %.2f\n\n", parse.ours / parse.theirs);

    String written;
    const double write = Best([&] { written = reply->ToJsonString(); });
    std::size_t writtenUtf8 = 0;
    std::size_t rapidBytes = 0;
    const Pair writeUtf8 = BestOfBoth([&] { writtenUtf8 = WideToUtf8(reply->ToJsonString()).Length(); }, [&] {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        reference.Accept(writer);
        rapidBytes = out.GetSize();
    });

    std::printf("write (MB of the source document per second)\n");
    std::printf("  JsonObject::ToJsonString (UTF-16)       %8.1f   (%u units)\n",
                MegabytesPerSecond(document.size(), write), written.Length());
    std::printf("  JsonObject::ToJsonString, then UTF-8    %8.1f   (%zu bytes)\n",
                MegabytesPerSecond(document.size(), writeUtf8.ours), writtenUtf8);
    std::printf("  RapidJSON Writer                        %8.1f   (%zu bytes)\n",
                MegabytesPerSecond(document.size(), writeUtf8.theirs), rapidBytes);
    std::printf("  time, JsonObject then UTF-8 / RapidJSON Writer: %.2f\n", writeUtf8.ours / writeUtf8.theirs);
    return 0;
}
