#pragma once

#include "base/Exception.h"
#include "base/String.h"
#include "json/JsonMember.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodCallbacks.h"
#include "net/WebMethodRequest.h"
#include "proxies/WebMethodParams.h"
#include "proxies/WebMethodResult.h"
#include "proxies/WebMethodResultHandler.h"

#include <memory>
#include <type_traits>

namespace NexluminaBootStrapper {

class WebMethodConnection;

inline constexpr char16_t MissingResultMessage[] = u"Failed to fetch the return value of the web method";

// What every blocking proxy member does: the call on the calling thread, then "Result" read
// into the kind T. The transport's MethodCallException passes, the secrets hidden; a method with
// a result whose reply has none throws MissingResultMessage. Without a result, "Result" does not
// matter.
template <class T>
T CallProxyMethod(WebMethodConnection& connection, const String& webObject, const char16_t* method,
                  const String& params, const SecretTexts& secrets = SecretTexts())
{
    const std::unique_ptr<JsonMember> result = CallWebMethod(connection, webObject, String(method), params, secrets);
    if constexpr (!std::is_void_v<T>) {
        if (result == nullptr) {
            throw MethodCallException(String(MissingResultMessage));
        }
        return WebMethodResult<T>::Read(result.get());
    }
}

// What every asynchronous proxy member does: queues the call with the result handler of the
// kind T and returns; the outcome reaches onSuccess or onError on a later tick, the secrets
// hidden from a failure's report.
template <class T>
void CallProxyMethodAsync(WebMethodConnection& connection, const String& webObject, const char16_t* method,
                          const String& params, typename WebMethodResult<T>::Success onSuccess,
                          WebMethodErrorCallback onError, void* userData, int32_t mode = PlainCallMode,
                          const SecretTexts& secrets = SecretTexts())
{
    WebResponseCallback handler = nullptr;
    if constexpr (std::is_void_v<T>) {
        handler = &WebMethodVoidResultHandler;
    } else {
        handler = &WebMethodResultHandler<T>;
    }
    CallWebMethodAsyncAt(connection, connection.GetWebServiceUrl(), WebMethodTaskName(webObject, String(method)),
                         webObject, String(method), params, handler, onSuccess, onError, userData, mode, secrets);
}

} // namespace NexluminaBootStrapper
