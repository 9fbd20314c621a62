#pragma once

#include "base/Array.h"
#include "base/Mutex.h"
#include "net/ReplyReader.h"

#include <memory>

namespace NexluminaBootStrapper {

class AsyncTask;

// The task pump of the platform connection: tasks queued from any thread wait until the next
// tick, which polls every active task once and completes and deletes the finished ones. A tick
// never waits: the replies that cost are read on the queue's reply reader.
class AsyncTaskQueue {
public:
    AsyncTaskQueue() = default;
    AsyncTaskQueue(const AsyncTaskQueue&) = delete;
    AsyncTaskQueue& operator=(const AsyncTaskQueue&) = delete;
    // Deletes the tasks that never finished; a reply being read meanwhile is read to its end and
    // dropped.
    ~AsyncTaskQueue();

    void QueueTask(std::unique_ptr<AsyncTask> task);
    // On the main thread, once per frame. Tasks queued by a completion wait for the next tick.
    void Tick(float frameTime);

private:
    void TakePendingTasks();
    void Finish(AsyncTask* task);
    void Discard(AsyncTask* task);

    Mutex taskLock_;
    // Guarded by taskLock_.
    Array<AsyncTask*> pendingTasks_;
    // Touched only by Tick.
    Array<AsyncTask*> activeTasks_;
    // Declared last, so that it ends after the tasks are gone and before anything else is.
    ReplyReader replyReader_;
};

} // namespace NexluminaBootStrapper
