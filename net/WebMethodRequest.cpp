#include "net/WebMethodRequest.h"

#include "base/Cryptography.h"
#include "base/TextConversion.h"
#include "json/JsonText.h"
#include "json/Uuid.h"
#include "net/JsonPostAsyncTask.h"
#include "net/RequestHeader.h"
#include "net/WebMethodConnection.h"

#include <cstring>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// The pairs that an encrypted call sends in its query instead of its body.
bool MovesToQuery(const RequestHeader& pair)
{
    for (const char16_t* name : {u"gameId", u"gameSessionId", AuthTokenPair}) {
        if (WideCompareNoCase(pair.name.CStr(), name) == 0) {
            return true;
        }
    }
    return false;
}

Array<uint8_t> NarrowBytes(const String& text)
{
    const WideToAnsi narrow(text.CStr());
    Array<uint8_t> bytes;
    bytes.Insert(0, static_cast<uint32_t>(std::strlen(narrow.Get())), reinterpret_cast<const uint8_t*>(narrow.Get()));
    return bytes;
}

} // namespace

std::unique_ptr<JsonPostAsyncTask> BuildWebMethodRequest(WebMethodConnection& connection, const String& baseUrl,
                                                         const String& webObject, const String& method,
                                                         const String& params, WebResponseCallback onSuccess,
                                                         WebResponseCallback onError,
                                                         std::unique_ptr<WebMethodCallbacksBase> callbacks,
                                                         int32_t mode)
{
    RequestHeaderList queryPairs;
    String body(u"{\"webObject\":\"");
    body += JsonEscape(webObject);
    body.Append(u"\",\"clientKey\":\"");
    body += JsonEscape(connection.GetClientKey().ToString());
    for (const RequestHeader& pair : connection.GetRequestParams()) {
        if (mode != PlainCallMode && MovesToQuery(pair)) {
            queryPairs.Add(pair.name, pair.value);
            continue;
        }
        body.Append(u"\",\"");
        body += JsonEscape(pair.name);
        body.Append(u"\":\"");
        body += JsonEscape(pair.value);
    }
    body.Append(u"\",\"method\":\"");
    body += JsonEscape(method);
    body.Append(u"\",\"params\":[");
    body += params;
    body.Append(u"],\"id\":0}");
    queryPairs.Add(String(u"CompEncInBody"), String(u"1"));

    Array<uint8_t> bytes = NarrowBytes(body);
    if (mode != PlainCallMode) {
        Array<uint8_t> encrypted;
        if (!connection.GetCryptography().Encrypt(bytes, encrypted, mode)) {
            return nullptr;
        }
        bytes = encrypted;
        queryPairs.AddInt(String(u"encryption"), mode);
    }
    return std::make_unique<JsonPostAsyncTask>(connection, baseUrl, String(u"WebObjects.ashx"), queryPairs, bytes,
                                               onSuccess, onError, std::move(callbacks));
}

} // namespace NexluminaBootStrapper
