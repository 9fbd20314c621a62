#pragma once

#include "net/AsyncTask.h"

namespace NexluminaBootStrapper {

// The callbacks of a task: the reply stays the task's, so a callback copies what it keeps.
using WebResponseCallback = void (*)(WebResponse* response, void* userData);

// A task that hands its reply to one of two callbacks, either of which may be null.
class GenericAsyncTask : public AsyncTask {
public:
    GenericAsyncTask(WebMethodConnection& owner, WebResponseCallback onSuccess, WebResponseCallback onError,
                     void* userData);

    // A failure reply goes to onError, any other to onSuccess.
    void Complete() override;

private:
    WebResponseCallback onSuccess_;
    WebResponseCallback onError_;
    void* userData_;
};

} // namespace NexluminaBootStrapper
