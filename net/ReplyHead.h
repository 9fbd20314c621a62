#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace NexluminaBootStrapper {

// What the socket client takes from a reply's head (its status line and header lines, up to and
// with the blank line that ends them), which the server sends as it likes.
struct ReplyHead {
    // The three characters after the status line's first blank; fewer at the head's end, none
    // without a blank.
    std::string_view status;
    // The head names "application/json" anywhere.
    bool json = false;
    // The first digit of the first "encryption" header; 0 for none.
    int32_t encryption = 0;
    // A "zlib" header is there.
    bool zlib = false;
    // The body's length when Content-Length alone frames it: no transfer coding (the client decodes
    // none), at least one length, every one of them the same count that 32 bits hold.
    std::optional<int32_t> length;
};

ReplyHead ReadReplyHead(std::string_view head);

} // namespace NexluminaBootStrapper
