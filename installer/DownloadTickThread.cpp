#include "installer/DownloadTickThread.h"

#include "installer/RemoteFileDownloadManager.h"

namespace NexluminaBootStrapper {

DownloadTickThread::DownloadTickThread(RemoteFileDownloadManager& manager)
    : manager_(manager), thread_([this] { Run(); })
{
}

DownloadTickThread::~DownloadTickThread()
{
    ending_ = true;
    RequestTick();
    thread_.join();
}

void DownloadTickThread::RequestTick()
{
    requested_ = true;
    requested_.notify_one();
}

void DownloadTickThread::Run()
{
    for (;;) {
        requested_.wait(false);
        requested_ = false;
        if (ending_) {
            return;
        }
        manager_.Tick();
    }
}

} // namespace NexluminaBootStrapper
