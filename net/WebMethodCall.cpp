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
#include "platform/EndSignals.h"

#include <utility>

namespace NexluminaBootStrapper {
namespace {

constexpr float blockingPollSeconds = 0.1f;
// An attempt in flight is polled this often, so that a failure that comes soon (an unknown host)
// is seen when it comes, not up to a poll later.
constexpr float attemptPollSeconds = 0.01f;
constexpr char noListenerMessage[] =
    "Trying to call an encrypted web method function with a symmetric key while no listener is registered!";
constexpr char noKeyMessage[] =
    "Trying to call an encrypted web method function while no symmetric key is set!";
constexpr char16_t refusedUrl[] = u"CallWebMethodAsync";
constexpr char16_t givenUpMessage[] = u"The call was given up: the program is ending.";

// An encrypted call that cannot go out: the reason is logged and, when set, onError gets it.
void RefuseEncryptedCall(const char* reason, WebMethodErrorCallback onError, void* userData)
{
    DebugLog("%s", reason);
    if (onError != nullptr) {
        MethodCallException error(0, String(reason), String(refusedUrl));
        onError(&error, userData);
    }
}

// Polls the task until it is done: a retry as soon as it starts, an attempt in flight once its
// sockets have something to do (or 10 ms have passed) and the 10 ms sleep after that, which moves
// the clock that its watchdog reads, and a scheduled retry once it is due. So an attempt that fails
// soon (a refused connection, an unknown host) costs the call hardly more than the pause before
// its retry. A program asked to end gives the call up, also in the pause before a retry: false
// then.
bool WaitUntilDone(AsyncTask& task)
{
    for (;;) {
        if (Os::EndRequested()) {
            return false;
        }
        const bool wasWaitingToRetry = task.GetRetryAt() > 0.0;
        if (task.Update(blockingPollSeconds)) {
            return true;
        }
        const double retryAt = task.GetRetryAt();
        if (retryAt > 0.0) {
            // A retry is due once the clock has passed its time, not when it reads it.
            if (GetTimeSeconds() < retryAt) {
                Os::SleepUntilSecondsUnlessEndRequested(retryAt);
            } else {
                SleepSeconds(0.0f);
            }
        } else if (!wasWaitingToRetry) {
            task.WaitForActivity(attemptPollSeconds);
            SleepSeconds(attemptPollSeconds);
        }
    }
}

// The blocking call to the service at baseUrl.
std::unique_ptr<JsonMember> CallWebMethodAt(WebMethodConnection& connection, const String& baseUrl,
                                            const String& webObject, const String& method, const String& params,
                                            const SecretTexts& callSecrets)
{
    SecretTexts secrets;
    secrets.AddAll(callSecrets);
    secrets.AddConnectionSecrets(connection);
    const std::unique_ptr<JsonPostAsyncTask> task =
        BuildWebMethodRequest(connection, baseUrl, webObject, method, params, nullptr, nullptr, nullptr, PlainCallMode);
    task->Start(0.0f);
    if (!WaitUntilDone(*task)) {
        throw MethodCallException(0, String(givenUpMessage), baseUrl);
    }
    const WebResponse& reply = *task->GetResponse();
    if (reply.IsError()) {
        throw secrets.Hide(FailureOf(reply));
    }
    // Not a failure reply, so only a server "Error" object is left to report.
    MethodCallException serverError;
    if (ReadWebMethodReply(reply, serverError)) {
        throw secrets.Hide(serverError);
    }
    const JsonMember* result = reply.FindMember(String(u"Result"));
    if (result == nullptr) {
        return nullptr;
    }
    // A copied value turns the JSON null into an empty object; the caller must see the null.
    if (result->GetValue().GetType() == JsonTypeObject && result->GetValue().GetObject() == nullptr) {
        auto null = std::make_unique<JsonMember>(result->GetName());
        null->GetValue().SetNull();
        return null;
    }
    return std::make_unique<JsonMember>(*result);
}

} // namespace

String WebMethodTaskName(const String& webObject, const String& method)
{
    return webObject + u"::" + method + u"() ";
}

void ReportWebMethodFailure(const MethodCallException& error, const WebMethodCallbacksBase& callbacks)
{
    MethodCallException shown = callbacks.secrets.Hide(error);
    if (callbacks.onError != nullptr) {
        callbacks.onError(&shown, callbacks.userData);
        return;
    }
    DebugLog("A web method failed and its caller has no error callback: %s",
             WideToAnsi(shown.GetMessage().CStr()).Get());
}

void OnWebMethodTransportError(WebResponse* response, void* callbacks)
{
    const std::unique_ptr<WebMethodCallbacksBase> record(static_cast<WebMethodCallbacksBase*>(callbacks));
    ReportWebMethodFailure(FailureOf(*response), *record);
}

void WebMethodVoidResultHandler(WebResponse* response, void* callbacks)
{
    const auto record = TakeWebMethodCallbacks<WebMethodVoidSuccess>(callbacks);
    MethodCallException error;
    if (ReadWebMethodReply(*response, error)) {
        ReportWebMethodFailure(error, *record);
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
    RefuseEncryptedCall(noListenerMessage, onError, userData);
    return true;
}

void StartWebMethodTask(WebMethodConnection& connection, const String& baseUrl, const String& taskName,
                        const String& webObject, const String& method, const String& params,
                        WebResponseCallback resultHandler, std::unique_ptr<WebMethodCallbacksBase> callbacks,
                        int32_t mode)
{
    callbacks->secrets.AddConnectionSecrets(connection);
    const WebMethodErrorCallback onError = callbacks->onError;
    void* const userData = callbacks->userData;
    std::unique_ptr<JsonPostAsyncTask> task =
        BuildWebMethodRequest(connection, baseUrl, webObject, method, params, resultHandler,
                              &OnWebMethodTransportError, std::move(callbacks), mode);
    if (task == nullptr) {
        RefuseEncryptedCall(noKeyMessage, onError, userData);
        return;
    }
    if (!taskName.IsEmpty()) {
        task->SetName(taskName);
    }
    task->Start(0.0f);
    connection.QueueTask(std::move(task));
}

std::unique_ptr<JsonMember> CallWebMethod(WebMethodConnection& connection, const String& webObject,
                                          const String& method, const String& params, const SecretTexts& secrets)
{
    return CallWebMethodAt(connection, connection.GetWebServiceUrl(), webObject, method, params, secrets);
}

std::unique_ptr<JsonMember> CallAnalyticsWebMethod(WebMethodConnection& connection, const String& webObject,
                                                   const String& method, const String& params)
{
    return CallWebMethodAt(connection, connection.GetAnalyticsUrl(), webObject, method, params, SecretTexts());
}

} // namespace NexluminaBootStrapper
