#include "base/Thread.h"

namespace NexluminaBootStrapper {

Thread::~Thread()
{
    if (thread_.joinable()) {
        thread_.detach();
    }
}

void Thread::Start()
{
    if (started_) {
        return;
    }
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

void Thread::WaitForExit()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace NexluminaBootStrapper
