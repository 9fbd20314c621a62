#pragma once

#include "platform/DebugOutput.h"

#include <mutex>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Os {

// Test double of the debug output: collects everything written while it lives, then puts the
// previous sink back.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::string Text() const;
    // The text cut at every "\r\n"; an unfinished last line is left out.
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex lock_;
    std::string text_;
    DebugOutputSink previous_;
};

} // namespace NexluminaBootStrapper::Os
