/*
 * Runs Python's http.server on a port the system picks, learns that port from the line the process
 * prints at start, and builds URLs from it.
 */
#include "tests/net/PythonHttpServer.h"

#include "tests/support/HangLimit.h"

#include <charconv>
#include <chrono>
#include <stdexcept>

namespace NexluminaBootStrapper::Testing {
namespace {

// "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
uint16_t PortOf(const std::string& line)
{
    constexpr std::string_view key = " port ";
    const std::size_t at = line.find(key);
    unsigned port = 0;
    // from_chars stops at the first character that is no digit, so " port 41234 (http" gives
    // 41234; 65536 is refused before the cast could cut it to 0.
    if (at == std::string::npos ||
        std::from_chars(line.data() + at + key.size(), line.data() + line.size(), port).ec != std::errc() ||
        port == 0 || port > 65535) {
        throw std::runtime_error("PythonHttpServer: no port in its start line: " + line);
    }
    return static_cast<uint16_t>(port);
}

} // namespace

// port_ is read from process_, so process_ must stay declared first in the class.
PythonHttpServer::PythonHttpServer(const std::filesystem::path& folder)
    : process_({NX_PYTHON, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder.string()}, {},
               hangLimit),
      port_(PortOf(process_.StartLine()))
{
}

std::string PythonHttpServer::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

} // namespace NexluminaBootStrapper::Testing
