#include "installer/DownloadStagePool.h"

#include "installer/ActiveDownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Only ends a hang.
constexpr auto stagePoolHangLimit = std::chrono::seconds(60);

// A stage that holds every record until the test opens the gate, and notes the order and the
// threads it ran on.
class GatedStage final : public DownloadStagePool {
public:
    explicit GatedStage(int workers) : DownloadStagePool(workers) {}

    bool AwaitRunning(std::size_t count)
    {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, stagePoolHangLimit, [&] { return running_ == count; });
    }
    bool AwaitDone(std::size_t count)
    {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, stagePoolHangLimit, [&] { return order_.size() == count && running_ == 0; });
    }
    void Open()
    {
        {
            const std::lock_guard hold(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    std::vector<ActiveDownload*> Order()
    {
        const std::lock_guard hold(lock_);
        return order_;
    }
    std::size_t ThreadCount()
    {
        const std::lock_guard hold(lock_);
        return threads_.size();
    }

private:
    void RunStage(ActiveDownload* download) override
    {
        std::unique_lock hold(lock_);
        order_.push_back(download);
        threads_.insert(std::this_thread::get_id());
        ++running_;
        changed_.notify_all();
        changed_.wait_for(hold, stagePoolHangLimit, [&] { return open_; });
        --running_;
        download->bWritten.store(true, std::memory_order_release);
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    bool open_ = false;
    std::vector<ActiveDownload*> order_;
    std::set<std::thread::id> threads_;
};

std::vector<std::unique_ptr<ActiveDownload>> Records(int count)
{
    std::vector<std::unique_ptr<ActiveDownload>> records;
    for (int i = 0; i < count; ++i) {
        records.push_back(std::make_unique<ActiveDownload>(DownloadItem(), nullptr, i, true, false));
    }
    return records;
}

// As many records as workers are staged at once, each on its own thread; the rest wait queued and
// are taken newest first. Stopping ends the run after the records in progress and leaves the
// queued ones untouched.
TEST(DownloadStagePool, RunsItsWorkersAtOnceAndTakesTheNewestFirst)
{
    constexpr int workers = 3;
    GatedStage stage(workers);
    const std::vector<std::unique_ptr<ActiveDownload>> records = Records(workers + 3);
    for (int i = 0; i < workers; ++i) {
        stage.Enqueue(records[static_cast<std::size_t>(i)].get());
    }
    stage.Start();
    ASSERT_TRUE(stage.AwaitRunning(workers));
    EXPECT_EQ(stage.ThreadCount(), static_cast<std::size_t>(workers));
    for (int i = workers; i < workers + 3; ++i) {
        stage.Enqueue(records[static_cast<std::size_t>(i)].get());
    }
    EXPECT_EQ(stage.GetBacklog(), 3u);
    EXPECT_EQ(stage.GetWorkerCount(), workers);

    stage.Stop();
    stage.Open();
    stage.WaitForExit();
    EXPECT_TRUE(stage.IsFinished());
    EXPECT_EQ(stage.GetBacklog(), 3u);
    for (int i = workers; i < workers + 3; ++i) {
        EXPECT_FALSE(records[static_cast<std::size_t>(i)]->bWritten.load()) << i;
    }

    GatedStage single(1);
    for (const std::unique_ptr<ActiveDownload>& record : records) {
        record->bWritten = false;
        single.Enqueue(record.get());
    }
    single.Open();
    single.Start();
    ASSERT_TRUE(single.AwaitDone(records.size()));
    single.Stop();
    single.WaitForExit();
    const std::vector<ActiveDownload*> order = single.Order();
    ASSERT_EQ(order.size(), records.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], records[records.size() - 1 - i].get()) << i;
    }
}

} // namespace
