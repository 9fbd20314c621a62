#pragma once

#include "base/String.h"

#include <memory>

namespace NexluminaBootStrapper {

class AsyncTask;
class Cryptography;
class RequestHeaderList;
class Uuid;
class WebClientFactory;

// What the web-method transport needs of the platform connection.
class WebMethodConnection {
public:
    WebMethodConnection() = default;
    WebMethodConnection(const WebMethodConnection&) = delete;
    WebMethodConnection& operator=(const WebMethodConnection&) = delete;
    virtual ~WebMethodConnection() = default;

    // The factory the connection was made with; every request takes its client from it.
    virtual WebClientFactory& GetWebClientFactory() = 0;
    // Written as "clientKey" into every request body.
    virtual const Uuid& GetClientKey() const = 0;
    // The connection's extra pairs, in the order it added them.
    virtual const RequestHeaderList& GetRequestParams() const = 0;
    // Empty until the events listener has been registered (which sets the symmetric key).
    virtual const Uuid& GetListenerIdRef() const = 0;
    // Encrypts the bodies of encrypted calls and decrypts flagged replies.
    virtual Cryptography& GetCryptography() = 0;
    // The web service's absolute "http://" base URL, ending in "/".
    virtual const String& GetWebServiceUrl() const = 0;
    // The analytics service's base URL, of the same form.
    virtual const String& GetAnalyticsUrl() const = 0;
    // Takes the started task over; its tick polls and completes it. Safe from any thread.
    virtual void QueueTask(std::unique_ptr<AsyncTask> task) = 0;
};

} // namespace NexluminaBootStrapper
