#pragma once

#include <functional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// The protocol's framing on the browser's pipe: one JSON text per message, each followed by a NUL.
// Reads never block; a write waits only until its deadline.
class DevToolsPipe {
public:
    // The descriptors stay the caller's; both are non-blocking.
    DevToolsPipe(int readDescriptor, int writeDescriptor);

    // Appends every message that has arrived whole. False once the browser's end is closed, on a
    // read error, or when one message grows beyond any the browser sends.
    bool ReadAvailable(std::vector<std::string>& messages);
    // False when the browser's end is gone or it took no data until expired() said so.
    bool Write(const std::string& message, const std::function<bool()>& expired);
    // Returns when data has arrived or after at most the given milliseconds.
    void WaitReadable(int milliseconds) const;

private:
    int read_;
    int write_;
    std::string buffer_;
    std::size_t scanned_ = 0;
};

} // namespace NexluminaBootStrapper::Engine
