#include "net/WebRequest.h"

#include "net/ReplyReading.h"
#include "net/WebClient.h"
#include "net/WebClientFactory.h"
#include "net/WebMethodConnection.h"
#include "net/WebResponse.h"

#include <utility>

namespace NexluminaBootStrapper {

WebRequest::WebRequest(WebMethodConnection& owner)
    : owner_(owner), client_(owner.GetWebClientFactory().Create())
{
}

WebRequest::~WebRequest() = default;

void WebRequest::Post(int32_t method, const String& url, const RequestHeaderList& pairs,
                      const Array<uint8_t>& body, float timeout)
{
    client_->Request(method, url, pairs, body, timeout);
}

bool WebRequest::IsFinished(ReplyReader* reader)
{
    if (reading_ == nullptr) {
        if (!client_->Poll()) {
            return false;
        }
        reading_ = std::make_shared<ReplyReading>(std::move(client_));
    }
    return reading_->Advance(owner_.GetCryptography(), reader);
}

void WebRequest::WaitForActivity(float seconds)
{
    if (client_ != nullptr) {
        client_->WaitForActivity(seconds);
    }
}

std::unique_ptr<WebResponse> WebRequest::ReadResponse()
{
    return reading_->TakeResponse();
}

} // namespace NexluminaBootStrapper
