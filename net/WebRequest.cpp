#include "net/WebRequest.h"

#include "base/Compression.h"
#include "base/Cryptography.h"
#include "net/WebClient.h"
#include "net/WebClientFactory.h"
#include "net/WebMethodConnection.h"
#include "net/WebResponse.h"

namespace NexluminaBootStrapper {
namespace {

constexpr uint8_t compressedFlag = 1;
constexpr uint32_t flagBytes = 2;

} // namespace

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

bool WebRequest::IsFinished()
{
    return client_->Poll();
}

void WebRequest::WaitForActivity(float seconds)
{
    client_->WaitForActivity(seconds);
}

std::unique_ptr<WebResponse> WebRequest::ReadResponse()
{
    WebClientResponse result;
    client_->GetResult(result);
    if (result.status != WebClientResponse::StatusOk) {
        return WebResponse::FromClient(result);
    }
    if (result.body.Count() < flagBytes) {
        return WebResponse::Unreadable(String(u"The reply is shorter than its two flag bytes"), result.url);
    }
    const uint8_t compressed = result.body[0];
    const uint8_t encryption = result.body[1];
    result.body.Remove(0, flagBytes);
    if (compressed == compressedFlag) {
        Array<uint8_t> inflated;
        DecompressBuffer(result.body, inflated, MaxReplyBytes);
        result.body = inflated;
    }
    if (encryption != 0) {
        Array<uint8_t> plain;
        if (!owner_.GetCryptography().Decrypt(result.body, plain, encryption)) {
            return WebResponse::Unreadable(String(u"The encrypted reply cannot be decrypted"), result.url);
        }
        result.body = plain;
    }
    return WebResponse::FromClient(result);
}

} // namespace NexluminaBootStrapper
