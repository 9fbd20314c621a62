#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "net/GenericAsyncTask.h"
#include "net/RequestHeader.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

// A task that posts a body to base URL + path with the pairs as the query.
class JsonPostAsyncTask : public GenericAsyncTask {
public:
    JsonPostAsyncTask(WebMethodConnection& owner, const String& baseUrl, const String& path,
                      const RequestHeaderList& pairs, const Array<uint8_t>& body, WebResponseCallback onSuccess,
                      WebResponseCallback onError, std::unique_ptr<WebMethodCallbacksBase> callbacks);

    void Start(float timeout) override;

private:
    String baseUrl_;
    String path_;
    RequestHeaderList pairs_;
    Array<uint8_t> body_;
};

} // namespace NexluminaBootStrapper
