#include "net/SecretTexts.h"

#include "json/JsonText.h"
#include "json/Uuid.h"
#include "net/RequestHeader.h"
#include "net/WebMethodConnection.h"
#include "net/WebMethodRequest.h"

#include <algorithm>

namespace NexluminaBootStrapper {

void SecretTexts::Add(const String& text)
{
    if (!text.IsEmpty()) {
        texts_.Add(text);
    }
}

void SecretTexts::AddAuthToken(const RequestHeaderList& requestParams)
{
    for (const RequestHeader& pair : requestParams) {
        if (pair.name == String(AuthTokenPair)) {
            Add(pair.value);
        }
    }
}

void SecretTexts::AddListenerId(const Uuid& id)
{
    if (id != Uuid()) {
        Add(id.ToString());
        Add(id.GetId());
    }
}

void SecretTexts::AddConnectionSecrets(const WebMethodConnection& connection)
{
    AddAuthToken(connection.GetRequestParams());
    AddListenerId(connection.GetListenerIdRef());
}

void SecretTexts::AddAll(const SecretTexts& other)
{
    for (const String& text : other.texts_) {
        texts_.Add(text);
    }
}

String SecretTexts::Hide(const String& text) const
{
    // The longer secrets first, so that a secret inside another is not hidden only in part.
    Array<String> forms;
    for (const String& secret : texts_) {
        forms.Add(JsonEscape(secret));
        forms.Add(secret);
    }
    std::sort(forms.begin(), forms.end(),
              [](const String& a, const String& b) { return a.Length() > b.Length(); });
    String shown = text;
    for (const String& form : forms) {
        shown = shown.Replace(form.CStr(), Hidden, true);
    }
    return shown;
}

MethodCallException SecretTexts::Hide(const MethodCallException& error) const
{
    if (texts_.IsEmpty()) {
        return error;
    }
    return MethodCallException(error.GetErrorCode(), Hide(error.Exception::GetMessage()), Hide(error.GetUrl()));
}

} // namespace NexluminaBootStrapper
