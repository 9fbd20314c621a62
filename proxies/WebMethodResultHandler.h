#pragma once

#include "base/Exception.h"
#include "base/String.h"
#include "json/JsonMember.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodCallbacks.h"
#include "net/WebResponse.h"
#include "proxies/WebMethodResult.h"

namespace NexluminaBootStrapper {

inline constexpr char16_t MissingAsyncResultMessage[] = u"Failed fetching the return value of the web method";

// Completes an asynchronous call with a result of kind T on the connection's tick: a failure
// reply goes to onError, a reply without "Result" too (when onSuccess wants one), anything else
// is read into T and handed to onSuccess, then released. A failure without onError is logged.
// The call's callbacks record is freed on every path.
template <class T>
void WebMethodResultHandler(WebResponse* reply, void* callbacks)
{
    const auto record = TakeWebMethodCallbacks<typename WebMethodResult<T>::Success>(callbacks);
    MethodCallException error;
    if (ReadWebMethodReply(*reply, error)) {
        ReportWebMethodFailure(error, *record);
        return;
    }
    if (record->onSuccess == nullptr) {
        return;
    }
    const JsonMember* result = reply->FindMember(String(u"Result"));
    if (result == nullptr) {
        ReportWebMethodFailure(MethodCallException(String(MissingAsyncResultMessage)), *record);
        return;
    }
    WebMethodResult<T>::Hand(record->onSuccess, result, record->userData);
}

} // namespace NexluminaBootStrapper
