#pragma once

#include "tests/standin/ServerProcess.h"
#include "tests/support/PeerHold.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Standin {

// The stand-in platform as a child process of a test: started by the constructor, which
// waits (bounded) for the port it prints, and stopped by the destructor. Its control
// interface is reached through Get and Post with paths below "/_standin/" (see README.md).
class StandinProcess {
public:
    // Throws std::runtime_error when the stand-in does not start.
    StandinProcess();
    // The same with further arguments, such as the demo's; a demo builds its version before it
    // prints its start line, so it is given longer.
    explicit StandinProcess(const std::vector<std::string>& arguments);
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    uint16_t Port() const { return port_; }
    // The TLS listeners' ports, one per "--tls CERT KEY" argument, in their order.
    std::vector<uint16_t> TlsPorts() const;
    // The one line it printed when it started.
    const std::string& StartLine() const { return process_.StartLine(); }
    // "http://127.0.0.1:<port>/", the web service's base URL.
    std::string BaseUrl() const;

    // The reply body of a control call; throws std::runtime_error unless the status is 200.
    std::string Get(std::string_view controlPath) const;
    std::string Post(std::string_view controlPath, std::string_view json) const;

    // Every delivery of the file server's path from now on sends its head and that many bytes of
    // its body and then comes to the test's peer hold, where the test lets it go on.
    void HoldDeliveries(std::string_view path, const Testing::PeerHold& hold, int32_t bytesBefore) const;

    int RequestCount() const;
    // One field of a recorded request as raw bytes: "body", "plaintext", "query", "headers", ...
    std::string RequestField(int index, std::string_view field) const;

private:
    std::string Control(std::string_view method, std::string_view controlPath, std::string_view body) const;

    ServerProcess process_;
    uint16_t port_ = 0;
};

} // namespace NexluminaBootStrapper::Standin
