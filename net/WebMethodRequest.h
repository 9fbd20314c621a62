#pragma once

#include "base/String.h"
#include "net/GenericAsyncTask.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class JsonPostAsyncTask;

// Call modes: plain, or encrypted with the connection's symmetric key (AES).
inline constexpr int32_t PlainCallMode = 0;
inline constexpr int32_t EncryptedCallMode = 2;
// The connection's pair that carries the signed-in user's authentication token.
inline constexpr char16_t AuthTokenPair[] = u"authToken";

// The task of one web-method call, neither started nor queued: the body {"webObject",
// "clientKey", the connection's extra pairs, "method", "params": [params], "id": 0} posted to
// baseUrl + "WebObjects.ashx". A call in a mode other than 0 moves "gameId", "gameSessionId"
// and "authToken" into the query and sends the body encrypted; none when it cannot be encrypted
// (the connection has no symmetric key), so that it is never sent in the clear.
std::unique_ptr<JsonPostAsyncTask> BuildWebMethodRequest(WebMethodConnection& connection, const String& baseUrl,
                                                         const String& webObject, const String& method,
                                                         const String& params, WebResponseCallback onSuccess,
                                                         WebResponseCallback onError,
                                                         std::unique_ptr<WebMethodCallbacksBase> callbacks,
                                                         int32_t mode);

} // namespace NexluminaBootStrapper
