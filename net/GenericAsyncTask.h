#pragma once

#include "net/AsyncTask.h"
#include "net/WebMethodCallbacks.h"

#include <memory>

namespace NexluminaBootStrapper {

// The callbacks of a task: the reply stays the task's, so a callback copies what it keeps; the
// callbacks record (which may be null) becomes the callback's, to free.
using WebResponseCallback = void (*)(WebResponse* response, void* callbacks);

// A task that hands its reply and its callbacks record to one of two callbacks, either of which
// may be null. A record that no callback took is freed with the task.
class GenericAsyncTask : public AsyncTask {
public:
    GenericAsyncTask(WebMethodConnection& owner, WebResponseCallback onSuccess, WebResponseCallback onError,
                     std::unique_ptr<WebMethodCallbacksBase> callbacks);

    // A failure reply goes to onError, any other to onSuccess.
    void Complete() override;

private:
    WebResponseCallback onSuccess_;
    WebResponseCallback onError_;
    std::unique_ptr<WebMethodCallbacksBase> callbacks_;
};

} // namespace NexluminaBootStrapper
