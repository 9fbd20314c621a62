#pragma once

#include "base/Exception.h"
#include "base/String.h"
#include "net/GenericAsyncTask.h"
#include "net/WebMethodCallbacks.h"
#include "net/WebMethodConnection.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class JsonMember;

// The success callback of a web method without a result.
using WebMethodVoidSuccess = void (*)(void* userData);

// Hands a failed call's exception, its secrets hidden, to the call's onError, or logs it when the
// caller gave none, so that no failure passes without a trace.
void ReportWebMethodFailure(const MethodCallException& error, const WebMethodCallbacksBase& callbacks);

// The error callback of every asynchronous task: a failure reply (transport, unreadable, or a
// "type" "Error" reply) reaches onError with its code, message and URL.
void OnWebMethodTransportError(WebResponse* response, void* callbacks);
// The result handler of web methods without a result.
void WebMethodVoidResultHandler(WebResponse* response, void* callbacks);

// Refuses an encrypted call while no events listener (and so no symmetric key) exists: the reason
// goes to the debug log and to onError. True when refused.
bool RefuseEncryptedCallWithoutListener(WebMethodConnection& connection, int32_t mode,
                                        WebMethodErrorCallback onError, void* userData);
// Builds, names (an empty name leaves the task unnamed), starts and queues the call's task for the
// service at baseUrl; the task owns the record, which learns the connection's token as a secret.
// An encrypted call that the connection has no key for is refused as above, and sends nothing.
void StartWebMethodTask(WebMethodConnection& connection, const String& baseUrl, const String& taskName,
                        const String& webObject, const String& method, const String& params,
                        WebResponseCallback resultHandler, std::unique_ptr<WebMethodCallbacksBase> callbacks,
                        int32_t mode);
// webObject + "::" + method + "() ", the name of a web service call's task.
String WebMethodTaskName(const String& webObject, const String& method);

// An asynchronous call to the service at baseUrl: never throws; the result handler or the
// transport's error callback completes it on the connection's tick. No report of its failure
// shows the secrets.
template <class OnSuccess>
void CallWebMethodAsyncAt(WebMethodConnection& connection, const String& baseUrl, const String& taskName,
                          const String& webObject, const String& method, const String& params,
                          WebResponseCallback resultHandler, OnSuccess onSuccess, WebMethodErrorCallback onError,
                          void* userData, int32_t mode, const SecretTexts& secrets = SecretTexts())
{
    if (RefuseEncryptedCallWithoutListener(connection, mode, onError, userData)) {
        return;
    }
    auto callbacks = std::make_unique<WebMethodCallbacks<OnSuccess>>(onSuccess, onError, userData);
    callbacks->secrets.AddAll(secrets);
    StartWebMethodTask(connection, baseUrl, taskName, webObject, method, params, resultHandler, std::move(callbacks),
                       mode);
}

// The asynchronous call to the web service.
template <class OnSuccess>
void CallWebMethodAsync(WebMethodConnection& connection, const String& webObject, const String& method,
                        const String& params, WebResponseCallback resultHandler, OnSuccess onSuccess,
                        WebMethodErrorCallback onError, void* userData, int32_t mode)
{
    CallWebMethodAsyncAt(connection, connection.GetWebServiceUrl(), WebMethodTaskName(webObject, method), webObject,
                         method, params, resultHandler, onSuccess, onError, userData, mode);
}

// The same call to the analytics service; its task has no name.
template <class OnSuccess>
void CallAnalyticsWebMethodAsync(WebMethodConnection& connection, const String& webObject, const String& method,
                                 const String& params, WebResponseCallback resultHandler, OnSuccess onSuccess,
                                 WebMethodErrorCallback onError, void* userData, int32_t mode)
{
    CallWebMethodAsyncAt(connection, connection.GetAnalyticsUrl(), String(), webObject, method, params, resultHandler,
                         onSuccess, onError, userData, mode);
}

// The blocking, plain call on the calling thread, retries included. Returns a copy of "Result"
// (null without one); throws MethodCallException for a failure reply or a server "Error" object,
// with the secrets and the connection's token hidden.
std::unique_ptr<JsonMember> CallWebMethod(WebMethodConnection& connection, const String& webObject,
                                          const String& method, const String& params,
                                          const SecretTexts& secrets = SecretTexts());
// The same call to the analytics service.
std::unique_ptr<JsonMember> CallAnalyticsWebMethod(WebMethodConnection& connection, const String& webObject,
                                                   const String& method, const String& params);

} // namespace NexluminaBootStrapper
