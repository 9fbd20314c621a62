#pragma once

#include "base/Mutex.h"

namespace NexluminaBootStrapper {

// Holds a Mutex for the life of the scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~CriticalSectionLock() { mutex_.Unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    Mutex& mutex_;
};

} // namespace NexluminaBootStrapper
