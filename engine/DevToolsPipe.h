#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// The protocol's framing on the browser's pipe: one JSON text per message, each followed by a NUL.
// Reads never block; a write waits only until its deadline.
class DevToolsPipe {
public:
    // Far more than a frame of any view the launcher shows (a 960 x 540 PNG in base64 is under
    // 3 MB) or any page call; pages can make the browser send more than the program could hold.
    static constexpr std::size_t mostMessageBytes = std::size_t(16) << 20;
    // How much of the start of a skipped message is kept: enough to name what it was.
    static constexpr std::size_t skippedHeadBytes = 128;

    // A message larger than the bound, read past without being held.
    struct SkippedMessage {
        std::size_t bytes = 0;
        std::string head;
    };

    // The descriptors stay the caller's; both are non-blocking.
    DevToolsPipe(int readDescriptor, int writeDescriptor);

    // Appends every message that has arrived whole, and reports each one that ended larger than
    // the bound. False once the browser's end is closed or on a read error.
    bool ReadAvailable(std::vector<std::string>& messages, std::vector<SkippedMessage>& skipped);
    enum class Written {
        Whole,
        // The browser's end is gone.
        Closed,
        // The browser took no more of it before expired() said so.
        Expired,
    };
    Written Write(const std::string& message, const std::function<bool()>& expired);
    // Returns when data has arrived or after at most the given milliseconds.
    void WaitReadable(int milliseconds) const;

private:
    void Take(std::string_view data, std::vector<std::string>& messages, std::vector<SkippedMessage>& skipped);

    int read_;
    int write_;
    // The message that has begun to arrive, while it is within the bound.
    std::string buffer_;
    std::optional<SkippedMessage> skipping_;
};

} // namespace NexluminaBootStrapper::Engine
