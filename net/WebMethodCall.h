#pragma once

#include "base/Exception.h"
#include "base/String.h"
#include "net/GenericAsyncTask.h"
#include "net/WebMethodCallbacks.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class JsonMember;
class WebMethodConnection;

// The success callback of a web method without a result.
using WebMethodVoidSuccess = void (*)(void* userData);

// The error callback of every asynchronous task: a failure reply (transport, unreadable, or a
// "type" "Error" reply) reaches onError with its code, message and URL.
void OnWebMethodTransportError(WebResponse* response, void* callbacks);
// The result handler of web methods without a result.
void WebMethodVoidResultHandler(WebResponse* response, void* callbacks);

// Refuses an encrypted call while no events listener (and so no symmetric key) exists: onError,
// or the debug log when there is none. True when refused.
bool RefuseEncryptedCallWithoutListener(WebMethodConnection& connection, int32_t mode,
                                        WebMethodErrorCallback onError, void* userData);
// Builds, names, starts and queues the call's task, which owns the record.
void StartWebMethodTask(WebMethodConnection& connection, const String& webObject, const String& method,
                        const String& params, WebResponseCallback resultHandler,
                        std::unique_ptr<WebMethodCallbacksBase> callbacks, int32_t mode);

// The asynchronous call: never throws; the result handler or the transport's error callback
// completes it on the connection's tick.
template <class OnSuccess>
void CallWebMethodAsync(WebMethodConnection& connection, const String& webObject, const String& method,
                        const String& params, WebResponseCallback resultHandler, OnSuccess onSuccess,
                        WebMethodErrorCallback onError, void* userData, int32_t mode)
{
    if (RefuseEncryptedCallWithoutListener(connection, mode, onError, userData)) {
        return;
    }
    StartWebMethodTask(connection, webObject, method, params, resultHandler,
                       std::make_unique<WebMethodCallbacks<OnSuccess>>(onSuccess, onError, userData), mode);
}

// The blocking, plain call on the calling thread, retries included. Returns a copy of "Result"
// (null without one); throws MethodCallException for a failure reply or a server "Error" object.
std::unique_ptr<JsonMember> CallWebMethod(WebMethodConnection& connection, const String& webObject,
                                          const String& method, const String& params);

} // namespace NexluminaBootStrapper
