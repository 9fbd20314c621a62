#include "net/ReplyReader.h"

#include "net/ReplyReading.h"
#include "net/WebResponse.h"

#include <pthread.h>

#include <utility>

namespace NexluminaBootStrapper {

ReplyReader::ReplyReader() : thread_([this] { Run(); }) {}

ReplyReader::~ReplyReader()
{
    {
        const std::lock_guard hold(lock_);
        ending_ = true;
    }
    handedOver_.notify_one();
    thread_.join();
}

void ReplyReader::Read(const std::shared_ptr<ReplyReading>& reading)
{
    Hand([wanted = std::weak_ptr<ReplyReading>(reading)] {
        if (const std::shared_ptr<ReplyReading> reading = wanted.lock()) {
            reading->RunOnReader();
        }
    });
}

void ReplyReader::Free(std::unique_ptr<WebResponse> response)
{
    // Freed where the work ends, with the work.
    Hand([held = std::shared_ptr<WebResponse>(std::move(response))] {});
}

void ReplyReader::Hand(std::function<void()> work)
{
    {
        const std::lock_guard hold(lock_);
        work_.push_back(std::move(work));
    }
    handedOver_.notify_one();
}

void ReplyReader::Run()
{
    ::pthread_setname_np(::pthread_self(), Name);
    // Each piece ends, with what it holds, before the thread waits for the next.
    while (const std::function<void()> work = Next()) {
        work();
    }
}

std::function<void()> ReplyReader::Next()
{
    std::unique_lock hold(lock_);
    handedOver_.wait(hold, [this] { return ending_ || !work_.empty(); });
    if (ending_) {
        return {};
    }
    std::function<void()> next = std::move(work_.front());
    work_.pop_front();
    return next;
}

} // namespace NexluminaBootStrapper
