#pragma once

#include "net/SecretTexts.h"

#include <memory>

namespace NexluminaBootStrapper {

class MethodCallException;

// The exception lives only during the call.
using WebMethodErrorCallback = void (*)(MethodCallException* error, void* userData);

// What every call's callbacks record holds besides its success callback. The call's task owns the
// record until it hands it to the callback that ends the call, which frees it.
class WebMethodCallbacksBase {
public:
    WebMethodCallbacksBase(WebMethodErrorCallback onError, void* userData) : onError(onError), userData(userData) {}
    WebMethodCallbacksBase(const WebMethodCallbacksBase&) = delete;
    WebMethodCallbacksBase& operator=(const WebMethodCallbacksBase&) = delete;
    virtual ~WebMethodCallbacksBase() = default;

    WebMethodErrorCallback onError;
    void* userData;
    // What no report of the call's failure may show.
    SecretTexts secrets;
};

// The callbacks record of one asynchronous call; OnSuccess is the form that the call's result
// handler knows. Each callback may be null.
template <class OnSuccess>
class WebMethodCallbacks final : public WebMethodCallbacksBase {
public:
    WebMethodCallbacks(OnSuccess onSuccess, WebMethodErrorCallback onError, void* userData)
        : WebMethodCallbacksBase(onError, userData), onSuccess(onSuccess)
    {
    }

    OnSuccess onSuccess;
};

// A result handler's hold of the record that its task handed it.
template <class OnSuccess>
std::unique_ptr<WebMethodCallbacks<OnSuccess>> TakeWebMethodCallbacks(void* userData)
{
    return std::unique_ptr<WebMethodCallbacks<OnSuccess>>(
        static_cast<WebMethodCallbacks<OnSuccess>*>(static_cast<WebMethodCallbacksBase*>(userData)));
}

} // namespace NexluminaBootStrapper
