// WebClientBSD next to curl, in one run, downloading from a local nginx on loopback into files,
// six at a time:
// - throughput: 200 files of 5 MiB at full speed, over plain HTTP and over TLS (nginx with a
//   certificate of a test authority made here, which both clients are told to trust). WebClientBSD
//   takes each file's MD5 as it writes it, so beside curl alone stands curl followed by md5sum
//   checking the same files: the same work done in two steps;
// - waiting: six files of 5 MiB that nginx sends at 1 MiB/s each (its limit_rate), where the CPU
//   that each client spends while it waits for data counts: for WebClientBSD that of its receiving
//   thread and that of the whole process (with its six polling threads), for curl that of the
//   curl process.
//
// Usage: webclient_bsd_bench [nginx path] [curl path] [md5sum path]
// Needs Debian's nginx, curl and openssl (md5sum is coreutils') ("apt-get install nginx curl openssl"; the test command
// does not install nginx, as nothing but the benchmarks uses it). Run it as root or as any user: the benchmark
// starts its own nginx, in the foreground, on 127.0.0.1 and a free port, with its configuration
// and every file in a temporary folder, and stops it at the end. The served files are hard links
// of one 5 MiB file, so both clients read the same cached data.

#include "base/Md5.h"
#include "base/String.h"
#include "base/TextConversion.h"
#include "bench/LocalNginx.h"
#include "net/BSDReceivingThread.h"
#include "net/WebClientBSD.h"
#include "platform/ProcessStarter.h"
#include "tests/support/ThreadCpuClock.h"
#include "tests/support/TestCertificates.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 200;
constexpr std::size_t fileBytes = std::size_t{5} << 20;
constexpr int parallel = 6;
constexpr int rounds = 3;
// nginx's limit_rate for the waiting case, per connection.
constexpr char slowRate[] = "1m";
constexpr double slowBytesPerSecond = 1 << 20;

using Clock = std::chrono::steady_clock;

// How long a downloading thread sleeps between two polls of its client: briefly while throughput
// counts, a frame's time while the client mostly waits.
constexpr auto fastPollInterval = std::chrono::microseconds(100);
constexpr auto slowPollInterval = std::chrono::milliseconds(10);

// The files of one case: the first count of the served files, under the URL path's prefix, over
// plain HTTP or TLS.
struct Batch {
    int count;
    std::string prefix;
    std::chrono::microseconds pollInterval;
    bool tls = false;
};

const Batch fastBatch{fileCount, "/", fastPollInterval};
const Batch tlsBatch{fileCount, "/", fastPollInterval, true};
const Batch slowBatch{parallel, "/slow/", slowPollInterval};

std::string FileName(int index)
{
    return "file" + std::to_string(index) + ".bin";
}

std::string UrlOf(const Bench::LocalNginx& nginx, const Batch& batch, int index)
{
    const std::string path = batch.prefix + FileName(index);
    return batch.tls ? nginx.TlsUrl(path) : nginx.Url(path);
}

// Serves the files; gives their MD5 as lower-case hexadecimal text.
std::string ServeFiles(const fs::path& served)
{
    fs::create_directories(served);
    std::vector<char> bytes(fileBytes);
    std::mt19937 random(42);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    std::ofstream(served / FileName(0), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (int i = 1; i < fileCount; ++i) {
        fs::create_hard_link(served / FileName(0), served / FileName(i));
    }
    // nginx's workers run as another user when started by root.
    fs::permissions(served.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    Md5 digest;
    digest.Update(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    digest.Final();
    return WideToAnsi(digest.ToHexString().CStr()).Get();
}

// Every file arrived whole, then the folder is emptied for the next round.
void CheckAndClear(const fs::path& folder, int count, const char* who)
{
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / FileName(i);
        if (!fs::exists(path) || fs::file_size(path) != fileBytes) {
            throw std::runtime_error(std::string(who) + ": " + path.string() + " did not arrive whole");
        }
    }
    fs::remove_all(folder);
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ReceivingThreadCpuSeconds()
{
    return Testing::ThreadCpuSeconds(BSDReceivingThread::Name).value_or(0.0);
}

// The programs that WebClientBSD is set against.
struct Programs {
    std::string curl;
    std::string md5sum;
};

// The wall time of one run and the CPU seconds spent in it.
struct Run {
    double seconds = 1e300;
    double cpu = 0.0;
    double threadCpu = 0.0;
};

// Each file's MD5 as the client took it must be the served one.
Run DownloadWithWebClientBSD(const Bench::LocalNginx& nginx, const Batch& batch, const fs::path& folder,
                             const std::string& digest)
{
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    Run run;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const double threadBefore = ReceivingThreadCpuSeconds();
    const auto start = Clock::now();
    std::vector<std::thread> downloaders;
    for (int d = 0; d < parallel; ++d) {
        downloaders.emplace_back([&] {
            for (int i = next++; i < batch.count; i = next++) {
                WebClientBSD client;
                client.SetDownloadFile(String((folder / FileName(i)).c_str()), false);
                client.Request(WebClient::MethodGet, String(UrlOf(nginx, batch, i).c_str()), RequestHeaderList(), 30.0f);
                while (!client.Poll()) {
                    std::this_thread::sleep_for(batch.pollInterval);
                }
                const bool whole = client.GetStatus() == 0 &&
                                   WideToAnsi(client.GetDownloadedMd5().CStr()).Get() == digest;
                failures += whole ? 0 : 1;
            }
        });
    }
    for (std::thread& downloader : downloaders) {
        downloader.join();
    }
    run.seconds = SecondsSince(start);
    run.cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    run.threadCpu = ReceivingThreadCpuSeconds() - threadBefore;
    if (failures > 0) {
        throw std::runtime_error("WebClientBSD: " + std::to_string(failures.load()) +
                                 " downloads failed or took another MD5");
    }
    CheckAndClear(folder, batch.count, "WebClientBSD");
    return run;
}

// trust: the certificate authority that curl is to trust for TLS (it reads no SSL_CERT_FILE).
Run DownloadWithCurl(const std::string& curl, const Bench::LocalNginx& nginx, const Batch& batch, const fs::path& folder,
                     const fs::path& trust)
{
    fs::create_directories(folder);
    std::vector<std::string> arguments{curl, "--parallel", "--parallel-max", std::to_string(parallel), "--silent", "--no-progress-meter",
                                       "--show-error", "--fail"};
    if (batch.tls) {
        arguments.insert(arguments.end(), {"--cacert", trust.string()});
    }
    for (int i = 0; i < batch.count; ++i) {
        arguments.insert(arguments.end(), {"-o", (folder / FileName(i)).string(), UrlOf(nginx, batch, i)});
    }
    Run run;
    // Only curl is reaped while it runs (nginx is the other child), so the children's CPU is curl's.
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const auto exit = Os::CurrentProcessStarter().Start(arguments);
    if (!exit || exit->get() != 0) {
        throw std::runtime_error("curl failed");
    }
    run.seconds = SecondsSince(start);
    run.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return run;
}

// md5sum checks the files that curl wrote against the served digest, one after the other as
// md5sum does, then the folder is emptied.
Run CheckWithMd5sum(const std::string& md5sum, const Batch& batch, const fs::path& folder, const std::string& digest)
{
    const fs::path list = folder.string() + ".md5";
    {
        std::ofstream lines(list);
        for (int i = 0; i < batch.count; ++i) {
            lines << digest << "  " << (folder / FileName(i)).string() << "\n";
        }
    }
    Run run;
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const auto exit = Os::CurrentProcessStarter().Start({md5sum, "--check", "--status", "--strict", list.string()});
    if (!exit || exit->get() != 0) {
        throw std::runtime_error("md5sum found files that curl did not write whole");
    }
    run.seconds = SecondsSince(start);
    run.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    fs::remove(list);
    CheckAndClear(folder, batch.count, "curl");
    return run;
}

double MegabytesPerSecond(double seconds)
{
    return static_cast<double>(fileCount) * static_cast<double>(fileBytes) / 1e6 / seconds;
}

double PercentOfACore(double cpu, double seconds)
{
    return 100.0 * cpu / seconds;
}

// The least wall time and the least CPU of the rounds so far, each on its own: on a loaded machine
// either may come from any round.
void KeepBest(Run& best, const Run& run)
{
    best.seconds = std::min(best.seconds, run.seconds);
    best.cpu = std::min(best.cpu, run.cpu);
}

// The two steps of one round one after the other.
Run Sum(const Run& first, const Run& second)
{
    return {first.seconds + second.seconds, first.cpu + second.cpu};
}

void PrintRatio(const char* label, const Run& ours, const Run& theirs)
{
    std::printf("%-37s%8.2f (CPU: theirs / WebClientBSD %.2f)\n", label, theirs.seconds / ours.seconds,
                theirs.cpu / ours.cpu);
}

void Throughput(const Bench::LocalNginx& nginx, const Programs& programs, const fs::path& folder, const Batch& batch,
                const fs::path& trust, const std::string& digest)
{
    Run ours{1e300, 1e300};
    Run curlAlone{1e300, 1e300};
    Run curlThenMd5sum{1e300, 1e300};
    for (int round = 0; round < rounds; ++round) {
        KeepBest(ours, DownloadWithWebClientBSD(nginx, batch, folder / "bsd", digest));
        const Run curl = DownloadWithCurl(programs.curl, nginx, batch, folder / "curl", trust);
        KeepBest(curlAlone, curl);
        KeepBest(curlThenMd5sum, Sum(curl, CheckWithMd5sum(programs.md5sum, batch, folder / "curl", digest)));
    }
    std::printf("%s%d files of %zu MiB over %s, %d at a time, best of %d rounds, into files\n", batch.tls ? "\n" : "",
                fileCount, fileBytes >> 20, batch.tls ? "TLS" : "plain HTTP", parallel, rounds);
    const auto line = [](const char* label, const Run& run) {
        std::printf("%-37s%8.1f MB/s (%.2f s; %.2f s CPU)\n", label, MegabytesPerSecond(run.seconds), run.seconds,
                    run.cpu);
    };
    line("WebClientBSD, taking each MD5:", ours);
    const std::string curlLabel = "curl --parallel --parallel-max " + std::to_string(parallel) + ":";
    line(curlLabel.c_str(), curlAlone);
    line("curl, then md5sum --check of them:", curlThenMd5sum);
    PrintRatio("ratio WebClientBSD / curl:", ours, curlAlone);
    PrintRatio("ratio WebClientBSD / curl + md5sum:", ours, curlThenMd5sum);
}

void Waiting(const Bench::LocalNginx& nginx, const std::string& curl, const fs::path& folder, const std::string& digest)
{
    const Run ours = DownloadWithWebClientBSD(nginx, slowBatch, folder / "bsd", digest);
    const Run theirs = DownloadWithCurl(curl, nginx, slowBatch, folder / "curl", {});
    CheckAndClear(folder / "curl", slowBatch.count, "curl");
    std::printf("\n%d files of %zu MiB at once, each sent at %.0f KiB/s, into files (CPU as %% of one core)\n",
                parallel, fileBytes >> 20, slowBytesPerSecond / 1024);
    std::printf("WebClientBSD receiving thread:       %8.2f %% (%.3f s CPU in %.2f s)\n",
                PercentOfACore(ours.threadCpu, ours.seconds), ours.threadCpu, ours.seconds);
    std::printf("WebClientBSD process, polls %3lld ms:  %8.2f %% (%.3f s CPU)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowPollInterval).count()),
                PercentOfACore(ours.cpu, ours.seconds), ours.cpu);
    std::printf("curl --parallel --parallel-max %d:    %8.2f %% (%.3f s CPU in %.2f s)\n", parallel,
                PercentOfACore(theirs.cpu, theirs.seconds), theirs.cpu, theirs.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string nginxProgram = argc > 1 ? argv[1] : "/usr/sbin/nginx";
    const Programs programs{argc > 2 ? argv[2] : "/usr/bin/curl", argc > 3 ? argv[3] : "/usr/bin/md5sum"};
    char pattern[] = "/tmp/webclient-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    int status = 0;
    try {
        const std::string digest = ServeFiles(folder / "served");
        fs::create_directories(folder / "tls");
        const Testing::TestCertificateAuthority authority(folder / "tls", "Bench-CA");
        const Testing::TestCertificateAuthority::ServerFiles server = authority.Server("nginx", "IP:127.0.0.1");
        // WebClientBSD trusts the system's store and, through SSL_CERT_FILE, the bench's authority.
        ::setenv("SSL_CERT_FILE", authority.Certificate().c_str(), 1);
        const Bench::LocalNginx nginx(nginxProgram, folder, folder / "served",
                                      "    location /slow/ {\n      alias " + (folder / "served").string() +
                                          "/;\n      limit_rate " + slowRate + ";\n    }\n",
                                      Bench::NginxTls{server.certificate, server.key});
        Throughput(nginx, programs, folder, fastBatch, authority.Certificate(), digest);
        Throughput(nginx, programs, folder, tlsBatch, authority.Certificate(), digest);
        Waiting(nginx, programs.curl, folder, digest);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "webclient_bsd_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(folder);
    return status;
}
