#include "net/GenericAsyncTask.h"

#include "net/WebResponse.h"

#include <utility>

namespace NexluminaBootStrapper {

GenericAsyncTask::GenericAsyncTask(WebMethodConnection& owner, WebResponseCallback onSuccess,
                                   WebResponseCallback onError, std::unique_ptr<WebMethodCallbacksBase> callbacks)
    : AsyncTask(owner), onSuccess_(onSuccess), onError_(onError), callbacks_(std::move(callbacks))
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
        callback(response, callbacks_.release());
    }
}

} // namespace NexluminaBootStrapper
