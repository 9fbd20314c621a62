#include "net/JsonPostAsyncTask.h"

#include "net/WebClient.h"
#include "net/WebRequest.h"

#include <utility>

namespace NexluminaBootStrapper {

JsonPostAsyncTask::JsonPostAsyncTask(WebMethodConnection& owner, const String& baseUrl, const String& path,
                                     const RequestHeaderList& pairs, const Array<uint8_t>& body,
                                     WebResponseCallback onSuccess, WebResponseCallback onError, std::unique_ptr<WebMethodCallbacksBase> callbacks)
    : GenericAsyncTask(owner, onSuccess, onError, std::move(callbacks)), baseUrl_(baseUrl), path_(path), pairs_(pairs),
      body_(body)
{
}

void JsonPostAsyncTask::Start(float timeout)
{
    CurrentRequest().Post(WebClient::MethodPost, baseUrl_ + path_, pairs_, body_, timeout);
}

} // namespace NexluminaBootStrapper
