#pragma once

#include <mutex>

namespace NexluminaBootStrapper {

// Re-entrant lock: the owning thread may lock again and must unlock as often.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

private:
    std::recursive_mutex lock_;
};

} // namespace NexluminaBootStrapper
