#pragma once

#include "tests/standin/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// Answers one connection on the loopback address of a family (AF_INET or AF_INET6) and an
// ephemeral port, on a thread of its own: reads the request head, writes the given head and then
// bodyBytes bytes of 'x', and keeps the connection open until the client closes it. Writing stops
// early when the client goes away. Delete the client first.
class OneReplyServer {
public:
    OneReplyServer(int family, std::string head, std::size_t bodyBytes);
    ~OneReplyServer();
    OneReplyServer(const OneReplyServer&) = delete;
    OneReplyServer& operator=(const OneReplyServer&) = delete;

    // False when the family has no loopback address here.
    bool Listening() const { return port_ != 0; }
    uint16_t Port() const { return port_; }

private:
    void Serve();

    Standin::UniqueFd listener_;
    std::string head_;
    std::size_t bodyBytes_;
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace NexluminaBootStrapper::Testing
