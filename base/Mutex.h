#pragma once

#include <mutex>

namespace NexluminaBootStrapper {

// Re-entrant lock that is held through scoped CriticalSectionLocks.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // An uncontended lock is taken without waiting; otherwise waits.
    void Lock()
    {
        if (!lock_.try_lock()) {
            lock_.lock();
        }
    }
    void Unlock() { lock_.unlock(); }

private:
    std::recursive_mutex lock_;
};

} // namespace NexluminaBootStrapper
