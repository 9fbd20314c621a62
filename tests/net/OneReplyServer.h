#pragma once

#include "tests/standin/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
    // "http://<host>:<port>/" followed by the path; the host names the loopback address.
    std::string Url(std::string_view host, std::string_view path = {}) const;

private:
    void Serve();

    Standin::UniqueFd listener_;
    std::string head_;
    std::size_t bodyBytes_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// The head of a 200 reply with that Content-Length, and a Content-Type line when one is given.
std::string OkHead(std::size_t contentLength, std::string_view contentType = {});

} // namespace NexluminaBootStrapper::Testing
