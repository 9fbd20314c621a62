// Download throughput of WebClientBSD next to curl, in one run: 200 files of 5 MiB from a local
// nginx on loopback, six at a time, written into files.
//
// Usage: webclient_bsd_bench [nginx path] [curl path]
// Needs Debian's nginx and curl ("apt-get install nginx curl"; the test command does not install
// them, as nothing but this benchmark uses nginx). Run it as root or as any user: the benchmark
// starts its own nginx, in the foreground, on 127.0.0.1 and a free port, with its configuration
// and every file in a temporary folder, and stops it at the end. The served files are hard links
// of one 5 MiB file, so both clients read the same cached data.

#include "base/String.h"
#include "net/WebClientBSD.h"
#include "platform/ProcessStarter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

extern char** environ;

using namespace NexluminaBootStrapper;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 200;
constexpr std::size_t fileBytes = std::size_t{5} << 20;
constexpr int parallel = 6;
constexpr int rounds = 3;

using Clock = std::chrono::steady_clock;

std::string FileName(int index)
{
    return "file" + std::to_string(index) + ".bin";
}

uint16_t FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

bool Accepts(uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// nginx in the foreground for the life of the object, its every path inside the folder.
class Nginx {
public:
    Nginx(const std::string& program, const fs::path& folder, uint16_t port) : port_(port)
    {
        const fs::path config = folder / "nginx.conf";
        std::ofstream(config) << "daemon off;\nworker_processes 2;\npid " << (folder / "nginx.pid").string()
                              << ";\nerror_log " << (folder / "error.log").string()
                              << ";\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n  sendfile on;\n"
                              << "  client_body_temp_path " << (folder / "body").string() << ";\n"
                              << "  proxy_temp_path " << (folder / "proxy").string() << ";\n"
                              << "  fastcgi_temp_path " << (folder / "fastcgi").string() << ";\n"
                              << "  uwsgi_temp_path " << (folder / "uwsgi").string() << ";\n"
                              << "  scgi_temp_path " << (folder / "scgi").string() << ";\n"
                              << "  server {\n    listen 127.0.0.1:" << port << ";\n    root "
                              << (folder / "served").string() << ";\n  }\n}\n";
        std::vector<std::string> arguments{program, "-p", folder.string(), "-e", (folder / "error.log").string(),
                                           "-c", config.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + program);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!Accepts(port)) {
            if (Clock::now() > deadline) {
                Stop();
                throw std::runtime_error("nginx does not accept connections; see " + (folder / "error.log").string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Nginx() { Stop(); }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::string Url(int index) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + FileName(index); }

private:
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    uint16_t port_;
    pid_t pid_ = -1;
};

void ServeFiles(const fs::path& served)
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
}

// Every file arrived whole, then the folder is emptied for the next round.
void CheckAndClear(const fs::path& folder, const char* who)
{
    for (int i = 0; i < fileCount; ++i) {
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

double DownloadWithWebClientBSD(const Nginx& nginx, const fs::path& folder)
{
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> downloaders;
    for (int d = 0; d < parallel; ++d) {
        downloaders.emplace_back([&] {
            for (int i = next++; i < fileCount; i = next++) {
                WebClientBSD client;
                client.SetDownloadFile(String((folder / FileName(i)).c_str()));
                client.Request(WebClient::MethodGet, String(nginx.Url(i).c_str()), RequestHeaderList(), 30.0f);
                while (!client.Poll()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                failures += client.GetStatus() == 0 ? 0 : 1;
            }
        });
    }
    for (std::thread& downloader : downloaders) {
        downloader.join();
    }
    const double seconds = SecondsSince(start);
    if (failures > 0) {
        throw std::runtime_error("WebClientBSD: " + std::to_string(failures.load()) + " downloads failed");
    }
    CheckAndClear(folder, "WebClientBSD");
    return seconds;
}

double DownloadWithCurl(const std::string& curl, const Nginx& nginx, const fs::path& folder)
{
    fs::create_directories(folder);
    std::vector<std::string> arguments{curl, "--parallel", "--parallel-max", std::to_string(parallel), "--silent", "--no-progress-meter",
                                       "--show-error", "--fail"};
    for (int i = 0; i < fileCount; ++i) {
        arguments.insert(arguments.end(), {"-o", (folder / FileName(i)).string(), nginx.Url(i)});
    }
    const auto start = Clock::now();
    const auto run = Platform::CurrentProcessStarter().Start(arguments);
    if (!run || run->get() != 0) {
        throw std::runtime_error("curl failed");
    }
    const double seconds = SecondsSince(start);
    CheckAndClear(folder, "curl");
    return seconds;
}

double MegabytesPerSecond(double seconds)
{
    return static_cast<double>(fileCount) * static_cast<double>(fileBytes) / 1e6 / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string nginxProgram = argc > 1 ? argv[1] : "/usr/sbin/nginx";
    const std::string curlProgram = argc > 2 ? argv[2] : "/usr/bin/curl";
    char pattern[] = "/tmp/webclient-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    int status = 0;
    try {
        ServeFiles(folder / "served");
        const Nginx nginx(nginxProgram, folder, FreePort());
        double ours = 1e300;
        double theirs = 1e300;
        for (int round = 0; round < rounds; ++round) {
            ours = std::min(ours, DownloadWithWebClientBSD(nginx, folder / "bsd"));
            theirs = std::min(theirs, DownloadWithCurl(curlProgram, nginx, folder / "curl"));
        }
        std::printf("%d files of %zu MiB, %d at a time, best of %d rounds, into files\n", fileCount, fileBytes >> 20,
                    parallel, rounds);
        std::printf("WebClientBSD:                        %8.1f MB/s (%.2f s)\n", MegabytesPerSecond(ours), ours);
        std::printf("curl --parallel --parallel-max %d:    %8.1f MB/s (%.2f s)\n", parallel,
                    MegabytesPerSecond(theirs), theirs);
        std::printf("ratio WebClientBSD / curl:           %8.2f\n", theirs / ours);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "webclient_bsd_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(folder);
    return status;
}
