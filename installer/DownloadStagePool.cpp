#include "installer/DownloadStagePool.h"

#include "platform/Clock.h"

#include <thread>
#include <vector>

namespace NexluminaBootStrapper {

DownloadStagePool::DownloadStagePool(int workers, Os::Alarm* done) : workers_(workers), done_(done) {}

void DownloadStagePool::Enqueue(ActiveDownload* download)
{
    {
        const std::lock_guard hold(queueLock_);
        queue_.Add(download);
    }
    queued_.notify_one();
}

uint32_t DownloadStagePool::GetBacklog() const
{
    const std::lock_guard hold(queueLock_);
    return queue_.Count();
}

void DownloadStagePool::Stop()
{
    {
        const std::lock_guard hold(queueLock_);
        running_ = false;
    }
    queued_.notify_all();
}

void DownloadStagePool::Run()
{
    std::vector<std::thread> helpers;
    for (int helper = 1; helper < workers_; ++helper) {
        helpers.emplace_back([this] { Work(); });
    }
    Work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    finished_ = true;
}

void DownloadStagePool::Work()
{
    while (ActiveDownload* download = WaitForNewest()) {
        RunStage(download);
        if (done_ != nullptr) {
            done_->Ring();
        }
    }
}

ActiveDownload* DownloadStagePool::WaitForNewest()
{
    std::unique_lock hold(queueLock_);
    queued_.wait(hold, [&] { return !running_ || !queue_.IsEmpty(); });
    if (!running_) {
        return nullptr;
    }
    ActiveDownload* newest = queue_[queue_.Count() - 1];
    queue_.RemoveLast();
    return newest;
}

} // namespace NexluminaBootStrapper
