#include "net/SecretTexts.h"

#include "base/TextConversion.h"
#include "json/Uuid.h"
#include "net/RequestHeader.h"
#include "net/WebMethodConnection.h"
#include "net/WebMethodRequest.h"
#include "platform/HeldSecrets.h"
#include "platform/SecretValues.h"

#include <string>
#include <vector>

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
    Os::SecretValues secrets;
    for (const String& secret : texts_) {
        secrets.Add(WideToAnsi(secret.CStr()).Get());
    }
    return String(AnsiToWide(secrets.Hide(WideToAnsi(text.CStr()).Get()).c_str()).Get());
}

MethodCallException SecretTexts::Hide(const MethodCallException& error) const
{
    if (texts_.IsEmpty()) {
        return error;
    }
    return MethodCallException(error.GetErrorCode(), Hide(error.Exception::GetMessage()), Hide(error.GetUrl()));
}

void SecretTexts::HoldIn(Os::HeldSecret& held) const
{
    std::vector<std::string> texts;
    for (const String& text : texts_) {
        texts.emplace_back(WideToAnsi(text.CStr()).Get());
    }
    held.Hold(std::move(texts));
}

} // namespace NexluminaBootStrapper
