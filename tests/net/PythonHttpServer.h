#pragma once

#include "tests/standin/ServerProcess.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Testing {

// "python3 -m http.server" serving a folder on 127.0.0.1 and an ephemeral port, for the life of
// the object.
class PythonHttpServer {
public:
    explicit PythonHttpServer(const std::filesystem::path& folder);

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>/" followed by the path as given.
    std::string Url(std::string_view path) const;

private:
    Standin::ServerProcess process_;
    uint16_t port_;
};

} // namespace NexluminaBootStrapper::Testing
