#include "platform/DebugOutputCapture.h"

namespace NexluminaBootStrapper::Os {

DebugOutputCapture::DebugOutputCapture()
    : previous_(SetDebugOutputSink([this](std::string_view text) {
          const std::lock_guard guard(lock_);
          text_.append(text);
      }))
{
}

DebugOutputCapture::~DebugOutputCapture()
{
    SetDebugOutputSink(std::move(previous_));
}

std::string DebugOutputCapture::Text() const
{
    const std::lock_guard guard(lock_);
    return text_;
}

std::vector<std::string> DebugOutputCapture::Lines() const
{
    const std::string text = Text();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace NexluminaBootStrapper::Os
