#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper {

struct ActiveDownload;

// Puts the finished downloads of the download manager that are no patches in place as soon as they
// are queued, newest first, several at once: a compressed file is inflated beside its installed
// file, a plain one was downloaded beside it, and either moves into place only once it has the
// listed MD5. The records stay the manager's; setting a record's bWritten is the last touch of it.
class DecompressionThread : public Thread {
public:
    // Inflating and hashing are what limit an install of many files: this many run at once (the
    // thread and its helpers).
    static constexpr int Workers = 4;

    explicit DecompressionThread(const String& folder);

    void Enqueue(ActiveDownload* download);
    void Run() override;
    bool IsFinished() override { return finished_.load(); }
    // Ends the run after the items in progress; the records still queued are left untouched.
    void Stop();
    void ProcessItem(const String& folder, ActiveDownload* download);

private:
    void Work();
    bool InflateInPlace(const ActiveDownload& download, const String& destination);
    // The newest queued record once there is one; null once stopped.
    ActiveDownload* WaitForNewest();

    std::atomic<bool> finished_{false};
    Array<ActiveDownload*> queue_;
    std::mutex queueLock_;
    std::condition_variable queued_;
    String folder_;
    bool running_ = true;
};

} // namespace NexluminaBootStrapper
