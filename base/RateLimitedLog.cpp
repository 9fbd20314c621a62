#include "base/RateLimitedLog.h"

#include "base/Clock.h"
#include "base/DebugLog.h"

namespace NexluminaBootStrapper {

void RateLimitedLog::Write(const std::string& line)
{
    const double now = GetTimeSeconds();
    const auto found = lines_.find(line);
    if (found != lines_.end()) {
        Count(found->second, line, now);
    } else if (lines_.size() < mostLines) {
        Count(lines_[line], line, now);
    } else {
        Count(overflow_, overflowLine_, now);
    }
}

void RateLimitedLog::Flush()
{
    const double now = GetTimeSeconds();
    for (auto entry = lines_.begin(); entry != lines_.end();) {
        if (!entry->second.IsDue(now)) {
            ++entry;
        } else if (entry->second.pending > 0) {
            Emit(entry->second, entry->first, now);
            ++entry;
        } else {
            entry = lines_.erase(entry);
        }
    }
    if (overflow_.pending > 0 && overflow_.IsDue(now)) {
        Emit(overflow_, overflowLine_, now);
    }
}

void RateLimitedLog::Count(Entry& entry, const std::string& line, double now)
{
    ++entry.pending;
    if (entry.IsDue(now)) {
        Emit(entry, line, now);
    }
}

void RateLimitedLog::Emit(Entry& entry, const std::string& line, double now)
{
    if (entry.pending > 1) {
        DebugLog("%s (%llu times)", line.c_str(), static_cast<unsigned long long>(entry.pending));
    } else {
        DebugLog("%s", line.c_str());
    }
    entry.written = now;
    entry.pending = 0;
}

} // namespace NexluminaBootStrapper
