#pragma once

#include "engine/BrowserBounds.h"

#include <cstddef>
#include <limits>
#include <string>

namespace NexluminaBootStrapper::Engine {

// What one view's page makes the browser send, counted a second at a time on the program's clock: a
// page past the second's bound on messages or bytes (BrowserBounds) floods.
class PageShare {
public:
    // Counts a message of the page; false once the second's messages or bytes are past their bound.
    bool Take(std::size_t bytes, double now)
    {
        if (now < start_ || now - start_ >= 1.0) {
            start_ = now;
            messages_ = 0;
            bytes_ = 0;
        }
        ++messages_;
        bytes_ += bytes;
        return messages_ <= BrowserBounds::pageMessagesASecond.most && bytes_ <= BrowserBounds::pageBytesASecond.most;
    }
    // The second begins again with the next message.
    void Restart() { start_ = std::numeric_limits<double>::lowest(); }
    // What the page has sent past, for the line that tells it.
    std::string Passed() const
    {
        return bytes_ > BrowserBounds::pageBytesASecond.most
                   ? "more than " + std::to_string(BrowserBounds::pageBytesASecond.most >> 20) + " MiB in a second"
                   : "more than " + std::to_string(BrowserBounds::pageMessagesASecond.most) + " messages in a second";
    }

private:
    double start_ = std::numeric_limits<double>::lowest();
    std::size_t messages_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace NexluminaBootStrapper::Engine
