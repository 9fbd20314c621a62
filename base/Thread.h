#pragma once

#include "base/CriticalSection.h"

#include <thread>

namespace NexluminaBootStrapper {

// Holds the lock of a thread's state shared with its owner.
class ThreadBase {
public:
    ThreadBase() = default;
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

protected:
    ~ThreadBase() = default;

    CriticalSection criticalSection_;
};

// A worker: Start runs Run on a new operating-system thread, once. After Run returns the thread
// touches nothing of the object. The owner polls IsFinished or waits, and deletes the object only
// after the run has ended; deleting it neither stops nor waits for the thread.
class Thread : public ThreadBase {
public:
    Thread() = default;
    virtual ~Thread();

    virtual void Run() = 0;
    virtual bool IsFinished() = 0;

    // A second call does nothing, also after the first thread has ended.
    void Start();
    // Returns at once when the thread was never started or has been waited for.
    void WaitForExit();

private:
    std::thread thread_;
    bool started_ = false;
};

} // namespace NexluminaBootStrapper
