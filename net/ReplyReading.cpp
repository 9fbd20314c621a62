#include "net/ReplyReading.h"

#include "base/Compression.h"
#include "base/Cryptography.h"
#include "net/ReplyReader.h"
#include "net/WebClient.h"
#include "net/WebClientResponse.h"
#include "net/WebRequest.h"
#include "net/WebResponse.h"

#include <utility>

namespace NexluminaBootStrapper {
namespace {

constexpr uint8_t compressedFlag = 1;
constexpr uint32_t flagBytes = 2;

} // namespace

ReplyReading::ReplyReading(std::unique_ptr<WebClient> client) : client_(std::move(client)) {}

ReplyReading::~ReplyReading() = default;

bool ReplyReading::Advance(Cryptography& cryptography, ReplyReader* reader)
{
    if (onReader_.load(std::memory_order_acquire)) {
        return false;
    }
    while (step_ != Step::Done) {
        if (reader != nullptr && IsCostly() && TakeCipherAlong(cryptography)) {
            onReader_.store(true, std::memory_order_relaxed);
            reader->Read(shared_from_this());
            return false;
        }
        if (step_ == Step::Decrypt) {
            Decrypt(cryptography);
        } else {
            RunStep();
        }
    }
    return true;
}

void ReplyReading::RunOnReader()
{
    while (step_ != Step::Done && (step_ != Step::Decrypt || cipher_ != nullptr)) {
        if (step_ == Step::Decrypt) {
            const std::unique_ptr<Cryptography> cipher = std::move(cipher_);
            Decrypt(*cipher);
        } else {
            RunStep();
        }
    }
    onReader_.store(false, std::memory_order_release);
}

std::unique_ptr<WebResponse> ReplyReading::TakeResponse()
{
    return std::move(response_);
}

bool ReplyReading::IsCostly() const
{
    switch (step_) {
    case Step::Take:
        return static_cast<uint32_t>(client_->GetBytesReceived()) > InlineBytes;
    case Step::Inflate:
        return true;
    case Step::Decrypt:
        return body_->Count() > (encryption_ == Cryptography::RsaMode ? InlineRsaBytes : InlineBytes);
    case Step::Parse:
        return body_->Count() > InlineBytes;
    default:
        return false;
    }
}

bool ReplyReading::TakeCipherAlong(const Cryptography& cryptography)
{
    if (encryption_ != 0 && step_ <= Step::Decrypt && cipher_ == nullptr) {
        cipher_ = cryptography.Clone();
    }
    return step_ != Step::Decrypt || cipher_ != nullptr;
}

void ReplyReading::RunStep()
{
    switch (step_) {
    case Step::Take:
        Take();
        break;
    case Step::Inflate:
        Inflate();
        break;
    case Step::Parse:
        Parse();
        break;
    default:
        break;
    }
}

void ReplyReading::Take()
{
    WebClientResponse result;
    client_->GetResult(result);
    client_.reset();
    url_ = result.url;
    if (result.status != WebClientResponse::StatusOk) {
        Finish(WebResponse::FromClient(result));
        return;
    }
    if (result.body.Count() < flagBytes) {
        Finish(WebResponse::Unreadable(String(u"The reply is shorter than its two flag bytes"), url_));
        return;
    }
    const bool compressed = result.body[0] == compressedFlag;
    encryption_ = result.body[1];
    result.body.Remove(0, flagBytes);
    body_.emplace(std::move(result.body));
    step_ = compressed ? Step::Inflate : encryption_ != 0 ? Step::Decrypt : Step::Parse;
}

void ReplyReading::Inflate()
{
    Array<uint8_t> inflated;
    DecompressBuffer(*body_, inflated, WebRequest::MaxReplyBytes);
    body_.emplace(std::move(inflated));
    step_ = encryption_ != 0 ? Step::Decrypt : Step::Parse;
}

void ReplyReading::Decrypt(Cryptography& cryptography)
{
    Array<uint8_t> plain;
    if (!cryptography.Decrypt(*body_, plain, encryption_)) {
        Finish(WebResponse::Unreadable(String(u"The encrypted reply cannot be decrypted"), url_));
        return;
    }
    body_.emplace(std::move(plain));
    step_ = Step::Parse;
}

void ReplyReading::Parse()
{
    Finish(WebResponse::FromText(*body_, url_));
}

void ReplyReading::Finish(std::unique_ptr<WebResponse> response)
{
    response_ = std::move(response);
    body_.reset();
    step_ = Step::Done;
}

} // namespace NexluminaBootStrapper
