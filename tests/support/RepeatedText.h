#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Testing {

// The piece so many times over: the long, repeated and many-item texts of the tests.
inline std::string Repeated(std::string_view piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// A text of `bytes` at least: `open`, then `item` again and again with the number of the repetition
// in place of each "#" (so that the items may differ, as names must), then `close`.
inline std::string Numbered(std::string_view open, std::string_view item, std::string_view close, std::size_t bytes)
{
    std::string text(open);
    text.reserve(bytes + item.size() + close.size());
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        for (const char c : item) {
            if (c == '#') {
                text += std::to_string(i);
            } else {
                text += c;
            }
        }
    }
    return text.append(close);
}

} // namespace NexluminaBootStrapper::Testing
