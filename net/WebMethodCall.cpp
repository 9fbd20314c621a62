#include "net/WebMethodCall.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "json/JsonMember.h"
#include "json/Uuid.h"
#include "net/JsonPostAsyncTask.h"
#include "net/WebMethodConnection.h"
#include "net/WebMethodRequest.h"
#include "net/WebResponse.h"

#include <utility>

namespace NexluminaBootStrapper {
namespace {

constexpr float blockingPollSeconds = 0.1f;
constexpr char noListenerMessage[] =
    "Trying to call an encrypted web method function with a symmetric key while no listener is registered!";

String TaskName(const String& webObject, const String& method)
{
    return webObject + u"::" + method + u"() ";
}

} // namespace

void OnWebMethodTransportError(WebResponse* response, void* callbacks)
{
    const std::unique_ptr<WebMethodCallbacksBase> record(static_cast<WebMethodCallbacksBase*>(callbacks));
    if (record->onError != nullptr) {
        MethodCallException error = FailureOf(*response);
        record->onError(&error, record->userData);
    }
}

void WebMethodVoidResultHandler(WebResponse* response, void* callbacks)
{
    const auto record = TakeWebMethodCallbacks<WebMethodVoidSuccess>(callbacks);
    MethodCallException error;
    if (ReadWebMethodReply(*response, error)) {
        if (record->onError != nullptr) {
            record->onError(&error, record->userData);
        }
    } else if (record->onSuccess != nullptr) {
        record->onSuccess(record->userData);
    }
}

bool RefuseEncryptedCallWithoutListener(WebMethodConnection& connection, int32_t mode,
                                        WebMethodErrorCallback onError, void* userData)
{
    if (mode != EncryptedCallMode || connection.GetListenerIdRef() != Uuid()) {
        return false;
    }
    if (onError == nullptr) {
        DebugLog("%s", noListenerMessage);
        return true;
    }
    MethodCallException error(0, String(noListenerMessage), String(u"CallWebMethodAsync"));
    onError(&error, userData);
    return true;
}

void StartWebMethodTask(WebMethodConnection& connection, const String& webObject, const String& method,
                        const String& params, WebResponseCallback resultHandler,
                        std::unique_ptr<WebMethodCallbacksBase> callbacks, int32_t mode)
{
    std::unique_ptr<JsonPostAsyncTask> task =
        BuildWebMethodRequest(connection, connection.GetWebServiceUrl(), webObject, method, params, resultHandler,
                              &OnWebMethodTransportError, std::move(callbacks), mode);
    task->SetName(TaskName(webObject, method));
    task->Start(0.0f);
    connection.QueueTask(std::move(task));
}

std::unique_ptr<JsonMember> CallWebMethod(WebMethodConnection& connection, const String& webObject,
                                          const String& method, const String& params)
{
    const std::unique_ptr<JsonPostAsyncTask> task =
        BuildWebMethodRequest(connection, connection.GetWebServiceUrl(), webObject, method, params, nullptr,
                              nullptr, nullptr, PlainCallMode);
    task->Start(0.0f);
    while (!task->Update(blockingPollSeconds)) {
        SleepSeconds(blockingPollSeconds);
    }
    const WebResponse& reply = *task->GetResponse();
    if (reply.IsError()) {
        throw FailureOf(reply);
    }
    // Not a failure reply, so only a server "Error" object is left to report.
    MethodCallException serverError;
    if (ReadWebMethodReply(reply, serverError)) {
        throw serverError;
    }
    const JsonMember* result = reply.FindMember(String(u"Result"));
    return result == nullptr ? nullptr : std::make_unique<JsonMember>(*result);
}

} // namespace NexluminaBootStrapper
