#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Standin {

struct LoopbackHttpReply {
    int status = 0;
    std::string body;
};

// One blocking HTTP/1.1 exchange with a server on 127.0.0.1, bounded by the timeout as a
// whole. A POST carries the body as JSON. Throws std::runtime_error when the server cannot
// be reached, does not answer in time or answers with something that is not HTTP.
LoopbackHttpReply LoopbackHttpExchange(uint16_t port, std::string_view method, std::string_view target,
                                       std::string_view body, std::chrono::milliseconds timeout);

} // namespace NexluminaBootStrapper::Standin
