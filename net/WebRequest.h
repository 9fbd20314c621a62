#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class ReplyReader;
class ReplyReading;
class RequestHeaderList;
class WebClient;
class WebMethodConnection;
class WebResponse;

// One attempt of a web-method call: a client from the connection's factory, posted once, polled
// and read.
class WebRequest {
public:
    // A web-method reply holds no more than this, as received and once inflated.
    static constexpr uint32_t MaxReplyBytes = 64u * 1024 * 1024;

    explicit WebRequest(WebMethodConnection& owner);
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;
    ~WebRequest();

    void Post(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
              float timeout);
    // The client's watchdog poll while the transfer runs, then the reading of its reply (handed
    // to the reader where it costs, when there is one); true once the reply has been read.
    bool IsFinished(ReplyReader* reader);
    // While the transfer runs, waits for its sockets, for the seconds at the most.
    void WaitForActivity(float seconds);
    // The finished attempt's reply, its flag bytes undone: inflated first, decrypted second.
    std::unique_ptr<WebResponse> ReadResponse();

private:
    WebMethodConnection& owner_;
    // Until the transfer has ended; the reading takes it then.
    std::unique_ptr<WebClient> client_;
    std::shared_ptr<ReplyReading> reading_;
};

} // namespace NexluminaBootStrapper
