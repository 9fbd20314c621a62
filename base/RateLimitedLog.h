#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace NexluminaBootStrapper {

// Debug lines that pages can cause as often as they like. A line is written when it first comes,
// then at most once a second, with the number of times it came since it was last written. Only so
// many lines are told apart at a time; the others are counted under one line of their own.
class RateLimitedLog {
public:
    static constexpr double intervalSeconds = 1.0;
    static constexpr std::size_t mostLines = 64;

    // The line written, with its count, for the lines that find no room.
    explicit RateLimitedLog(std::string overflowLine) : overflowLine_(std::move(overflowLine)) {}

    void Write(const std::string& line);
    // Writes the counts that are due, and forgets the lines that have not come for a second.
    void Flush();

private:
    struct Entry {
        // When the line was last written; never yet while empty.
        std::optional<double> written;
        uint64_t pending = 0;
        bool IsDue(double now) const { return !written || now - *written >= intervalSeconds; }
    };
    static void Count(Entry& entry, const std::string& line, double now);
    static void Emit(Entry& entry, const std::string& line, double now);

    std::string overflowLine_;
    std::map<std::string, Entry> lines_;
    Entry overflow_;
};

} // namespace NexluminaBootStrapper
