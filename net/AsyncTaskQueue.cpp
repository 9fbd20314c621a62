#include "net/AsyncTaskQueue.h"

#include "base/CriticalSectionLock.h"
#include "base/Exception.h"
#include "net/AsyncTask.h"

namespace NexluminaBootStrapper {

AsyncTaskQueue::~AsyncTaskQueue()
{
    for (AsyncTask* task : activeTasks_) {
        delete task;
    }
    for (AsyncTask* task : pendingTasks_) {
        delete task;
    }
}

void AsyncTaskQueue::QueueTask(std::unique_ptr<AsyncTask> task)
{
    const CriticalSectionLock lock(taskLock_);
    pendingTasks_.Add(task.get());
    task.release();
}

void AsyncTaskQueue::Tick(float frameTime)
{
    TakePendingTasks();

    uint32_t i = 0;
    while (i < activeTasks_.Count()) {
        AsyncTask* task = activeTasks_[i];
        if (task != nullptr && task->Update(frameTime)) {
            Finish(task);
        } else {
            ++i;
        }
    }
}

void AsyncTaskQueue::TakePendingTasks()
{
    const CriticalSectionLock lock(taskLock_);
    for (AsyncTask* task : pendingTasks_) {
        task->ReadRepliesOn(replyReader_);
        activeTasks_.Add(task);
    }
    pendingTasks_.Clear();
}

void AsyncTaskQueue::Finish(AsyncTask* task)
{
    try {
        task->Complete();
    } catch (...) {
        // A completed task must not be updated and completed again on the next tick.
        Discard(task);
        throw;
    }
    if (activeTasks_.IndexOf(task, 0) == Array<AsyncTask*>::npos) {
        throw RunTimeException(String(u"The current task has been removed unexpectedly!"));
    }
    Discard(task);
}

void AsyncTaskQueue::Discard(AsyncTask* task)
{
    const uint32_t index = activeTasks_.IndexOf(task, 0);
    if (index != Array<AsyncTask*>::npos) {
        activeTasks_.RemoveAt(index);
    }
    delete task;
}

} // namespace NexluminaBootStrapper
