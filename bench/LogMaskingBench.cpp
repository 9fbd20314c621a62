// The masking of what a log line shows, in milliseconds per MiB over the worst texts a page can write,
// beside a plain copy of the same text in the same run (the reference): the addresses' query values
// hidden (HideQueryValues), the secrets the process holds hidden by value (three of them, as the
// launcher holds its token, a saved password and its listener id), and a page's text as the log
// takes it (LoggedPageText of a 16 MiB line, which reads a few KiB of it). Run from a Release build.

#include "base/HideQueryValues.h"
#include "base/LoggedPageText.h"
#include "platform/SecretValues.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Texts of a few MiB: what the launcher masks of a page's line is a few KiB, and larger texts measure
// this machine's page faults more than the masking.
constexpr std::size_t kTextBytes = std::size_t(2) << 20;
constexpr std::size_t kPageLineBytes = std::size_t(16) << 20;
constexpr int kRounds = 20;

std::string Repeated(std::string_view piece, std::size_t bytes = kTextBytes)
{
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

struct Text {
    const char* name;
    std::string text;
};

std::vector<Text> WorstTexts()
{
    return {
        {"many short addresses", Repeated("http://a?b ")},
        {"one long query", "http://h/p?a" + Repeated("&a")},
        {"JSON list of addresses", Repeated(R"("https:\/\/img.example\/a.png?v=3",)")},
        {"decoded queries", Repeated("http://a?q=b c&d=e ")},
        {"no address at all", Repeated("lorem ipsum: dolor sit amet, a=b&c=d ")},
    };
}

// The best time of a few rounds, in milliseconds per MiB of the text.
double MillisecondsPerMiB(const std::string& text, const std::function<std::size_t(const std::string&)>& work)
{
    double best = 1e300;
    std::size_t kept = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        kept += work(text);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    // What the work gave is used, so that none of it is left out.
    return kept == 0 ? 0 : best / (static_cast<double>(text.size()) / (1 << 20));
}

std::size_t Copied(const std::string& text) { return std::string(text).size(); }

} // namespace

int main()
{
    Os::SecretValues secrets;
    for (const char* secret :
         {"3-0123456789abcdef0123456789abcdef", "Hunter 2!", "12-00112233445566778899aabbccddeeff"}) {
        secrets.Add(secret);
    }
    std::printf("Masking over texts of %zu MiB, best of %d rounds, ms per MiB (ratio to a plain copy):\n",
                kTextBytes >> 20, kRounds);
    std::printf("  %-24s %10s %22s %22s\n", "text", "copy", "HideQueryValues", "held secrets (3)");
    for (const Text& t : WorstTexts()) {
        const double copy = MillisecondsPerMiB(t.text, Copied);
        const double shape =
            MillisecondsPerMiB(t.text, [](const std::string& text) { return HideQueryValues(text).size(); });
        const double value =
            MillisecondsPerMiB(t.text, [&](const std::string& text) { return secrets.Hide(text).size(); });
        std::printf("  %-24s %10.3f %12.3f (%6.1f) %12.3f (%6.1f)\n", t.name, copy, shape, shape / copy, value,
                    value / copy);
    }
    // A page's line as the log takes it: a few KiB of it, whatever its length.
    const std::string line = Repeated("http://a?b ", kPageLineBytes);
    const std::u16string wide(line.begin(), line.end());
    const double copy = MillisecondsPerMiB(line, Copied);
    const double logged = MillisecondsPerMiB(line, [&](const std::string&) { return LoggedPageText(wide).size(); });
    std::printf("  %-24s %10.3f %12.3f (%6.3f)   (LoggedPageText of the UTF-16 line)\n", "a 16 MiB page line", copy,
                logged, logged / copy);
    return 0;
}
