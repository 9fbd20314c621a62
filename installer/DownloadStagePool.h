#pragma once

#include "base/Array.h"
#include "base/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace NexluminaBootStrapper {

struct ActiveDownload;
namespace Os {
class Alarm;
}

// A fixed set of worker threads (the thread itself and its helpers) that carry the download
// manager's finished downloads through one stage, newest queued first. The records stay the
// manager's; the stage sets its record's flag as its last touch of it. The owner stops the pool
// and waits for its run before deleting it.
class DownloadStagePool : public Thread {
public:
    // done, when given, is rung after each record's stage; it outlives the pool.
    explicit DownloadStagePool(int workers, Os::Alarm* done = nullptr);

    void Enqueue(ActiveDownload* download);
    // Records queued and not yet taken by a worker.
    uint32_t GetBacklog() const;
    int GetWorkerCount() const { return workers_; }
    void Run() override;
    bool IsFinished() override { return finished_.load(); }
    // Ends the run after the items in progress; the records still queued are left untouched.
    void Stop();

protected:
    // Runs on a worker, without any lock.
    virtual void RunStage(ActiveDownload* download) = 0;

private:
    void Work();
    // The newest queued record once there is one; null once stopped.
    ActiveDownload* WaitForNewest();

    const int workers_;
    Os::Alarm* const done_;
    std::atomic<bool> finished_{false};
    Array<ActiveDownload*> queue_;
    mutable std::mutex queueLock_;
    std::condition_variable queued_;
    bool running_ = true;
};

} // namespace NexluminaBootStrapper
