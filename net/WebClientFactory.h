#pragma once

namespace NexluminaBootStrapper {

class WebClient;

// Makes the clients of web-method requests; lives as long as the platform connection.
class WebClientFactory {
public:
    WebClientFactory() = default;
    WebClientFactory(const WebClientFactory&) = delete;
    WebClientFactory& operator=(const WebClientFactory&) = delete;
    virtual ~WebClientFactory() = default;

    // A new client, owned by the caller.
    virtual WebClient* Create() = 0;
};

} // namespace NexluminaBootStrapper
