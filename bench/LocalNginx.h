#pragma once

// Debian's nginx in the foreground for a benchmark: on 127.0.0.1 and a free port (and a second one
// for TLS when asked), with its configuration, logs and temporary folders in a folder of the
// benchmark's, serving a folder.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace NexluminaBootStrapper::Bench {

inline uint16_t FreePort()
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

inline bool Accepts(uint16_t port)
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

// The certificate chain and key of a second listener that speaks TLS.
struct NginxTls {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

class LocalNginx {
public:
    // Serves root; serverLines go into the server block as they stand (locations and the like). With
    // tls it serves the same over TLS on a second port.
    LocalNginx(const std::string& program, const std::filesystem::path& folder, const std::filesystem::path& root,
               const std::string& serverLines = "", const std::optional<NginxTls>& tls = std::nullopt)
        : port_(FreePort()), tlsPort_(tls ? FreePort() : 0)
    {
        while (tls && tlsPort_ == port_) {
            tlsPort_ = FreePort();
        }
        std::string tlsLines;
        if (tls) {
            tlsLines = "    listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n    ssl_certificate " +
                       tls->certificate.string() + ";\n    ssl_certificate_key " + tls->key.string() + ";\n";
        }
        const std::filesystem::path config = folder / "nginx.conf";
        std::ofstream(config) << "daemon off;\nworker_processes 2;\npid " << (folder / "nginx.pid").string()
                              << ";\nerror_log " << (folder / "error.log").string()
                              << ";\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n  sendfile on;\n"
                              << "  client_body_temp_path " << (folder / "body").string() << ";\n"
                              << "  proxy_temp_path " << (folder / "proxy").string() << ";\n"
                              << "  fastcgi_temp_path " << (folder / "fastcgi").string() << ";\n"
                              << "  uwsgi_temp_path " << (folder / "uwsgi").string() << ";\n"
                              << "  scgi_temp_path " << (folder / "scgi").string() << ";\n"
                              << "  server {\n    listen 127.0.0.1:" << port_ << ";\n" << tlsLines << "    root "
                              << root.string() << ";\n" << serverLines << "  }\n}\n";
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts(port_) || (tls && !Accepts(tlsPort_))) {
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                throw std::runtime_error("nginx does not accept connections; see " + (folder / "error.log").string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LocalNginx() { Stop(); }
    LocalNginx(const LocalNginx&) = delete;
    LocalNginx& operator=(const LocalNginx&) = delete;

    // "http://127.0.0.1:<port>" and the path.
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // "https://127.0.0.1:<TLS port>" and the path.
    std::string TlsUrl(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
    }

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
    uint16_t tlsPort_;
    pid_t pid_ = -1;
};

} // namespace NexluminaBootStrapper::Bench
