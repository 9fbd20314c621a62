#include "net/GenericAsyncTask.h"

#include "net/WebResponse.h"

namespace NexluminaBootStrapper {

GenericAsyncTask::GenericAsyncTask(WebMethodConnection& owner, WebResponseCallback onSuccess,
                                   WebResponseCallback onError, void* userData)
    : AsyncTask(owner), onSuccess_(onSuccess), onError_(onError), userData_(userData)
{
}

void GenericAsyncTask::Complete()
{
    WebResponse* response = GetResponse();
    if (response == nullptr) {
        return;
    }
    const WebResponseCallback callback = response->IsError() ? onError_ : onSuccess_;
    if (callback != nullptr) {
        callback(response, userData_);
    }
}

} // namespace NexluminaBootStrapper
