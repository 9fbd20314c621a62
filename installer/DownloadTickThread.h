#pragma once

#include <atomic>
#include <thread>

namespace NexluminaBootStrapper {

class RemoteFileDownloadManager;

// Ticks the download manager on a thread of its own whenever the main thread's frame asks, so
// that no frame waits for what a tick does with files: it moves and deletes them, and its clients
// write them. Asks that come while a tick runs are answered by one more tick.
class DownloadTickThread {
public:
    explicit DownloadTickThread(RemoteFileDownloadManager& manager);
    // Waits for a tick that runs.
    ~DownloadTickThread();
    DownloadTickThread(const DownloadTickThread&) = delete;
    DownloadTickThread& operator=(const DownloadTickThread&) = delete;

    // Returns at once.
    void RequestTick();

private:
    void Run();

    RemoteFileDownloadManager& manager_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace NexluminaBootStrapper
