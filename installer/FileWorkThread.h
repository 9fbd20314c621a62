#pragma once

#include "base/Thread.h"

#include <atomic>
#include <functional>

namespace NexluminaBootStrapper {

// One piece of the install's file work on a thread of its own, so that no frame of the main thread
// waits for the file system. The work looks at its stop often enough to end within a fraction of
// a second once asked, also in the middle of a large file. The owner starts it, polls IsFinished
// and reads what the work publishes; the object's end asks the work to stop and waits for it.
class FileWorkThread : public Thread {
public:
    // Whether the work has been asked to stop.
    using Stopped = std::function<bool()>;
    using Work = std::function<void(const Stopped&)>;

    explicit FileWorkThread(Work work);
    ~FileWorkThread() override;
    FileWorkThread(const FileWorkThread&) = delete;
    FileWorkThread& operator=(const FileWorkThread&) = delete;

    void Run() override;
    bool IsFinished() override { return finished_.load(); }
    void RequestStop() { stopRequested_ = true; }

private:
    const Work work_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
};

} // namespace NexluminaBootStrapper
