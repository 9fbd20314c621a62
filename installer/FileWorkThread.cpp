#include "installer/FileWorkThread.h"

#include <utility>

namespace NexluminaBootStrapper {

FileWorkThread::FileWorkThread(Work work) : work_(std::move(work)) {}

FileWorkThread::~FileWorkThread()
{
    RequestStop();
    WaitForExit();
}

void FileWorkThread::Run()
{
    work_([this] { return stopRequested_.load(); });
    finished_ = true;
}

} // namespace NexluminaBootStrapper
