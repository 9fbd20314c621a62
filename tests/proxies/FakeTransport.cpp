#include "tests/proxies/FakeTransport.h"

#include "base/TextConversion.h"
#include "net/AsyncTask.h"
#include "net/WebClient.h"
#include "net/WebClientResponse.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"

#include "net/WebMethodRequest.h"
#include "tests/support/Units.h"

#include <cstring>
#include <functional>

namespace NexluminaBootStrapper::Testing {
namespace {

constexpr char16_t paramsStart[] = u"\"params\":[";
constexpr char16_t paramsEnd[] = u"],\"id\":0}";

std::u16string Between(const std::u16string& text, const std::u16string& start, const std::u16string& end)
{
    const std::size_t from = text.find(start);
    const std::size_t to = text.rfind(end);
    if (from == std::u16string::npos || to == std::u16string::npos || to < from + start.size()) {
        return u"<malformed request>";
    }
    return text.substr(from + start.size(), to - from - start.size());
}

// A request answered in memory as soon as it is polled.
class FakeClient : public WebClient {
public:
    using Decrypt = std::function<std::string(const Array<uint8_t>& body, bool encrypted)>;

    FakeClient(std::vector<SentCall>& calls, FakeReply reply, Decrypt decrypt)
        : calls_(calls), reply_(std::move(reply)), decrypt_(std::move(decrypt))
    {
    }

    void BeginRequest(int32_t, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                      bool) override
    {
        url_ = url;
        SentCall call;
        for (const RequestHeader& pair : pairs) {
            call.encrypted = call.encrypted || pair.name == String(u"encryption");
        }
        plainBody_ = decrypt_(body, call.encrypted);
        const std::u16string text(String(plainBody_.c_str()).View());
        call.webObject = Narrow(Between(text, u"{\"webObject\":\"", u"\",\"clientKey\""));
        call.method = Between(text, u"\"method\":\"", u"\",\"params\"");
        call.params = Between(text, paramsStart, paramsEnd);
        calls_.push_back(call);
    }
    bool Update() override { return true; }
    void Finish(WebClientResponse& result) override
    {
        result.url = url_;
        if (reply_.transportFailure) {
            result.status = WebClientResponse::StatusFailed;
            result.statusText = FailedStatusText;
            return;
        }
        if (reply_.echo == Echo::InHttpError) {
            result.status = httpBadRequest;
            Append(result.body, plainBody_);
            return;
        }
        result.status = WebClientResponse::StatusOk;
        const uint8_t flags[2] = {0, 0};
        result.body.Insert(0, 2, flags);
        Append(result.body, reply_.echo == Echo::InServerError
                                ? R"({"Error":{"Name":"Echo","Message":")" + Escaped(plainBody_) + "\"}}"
                                : reply_.json);
        result.bytesReceived = static_cast<int32_t>(result.body.Count());
    }
    int32_t GetStatus() const override
    {
        if (reply_.transportFailure) {
            return WebClientResponse::StatusFailed;
        }
        return reply_.echo == Echo::InHttpError ? httpBadRequest : WebClientResponse::StatusOk;
    }
    const Array<uint8_t>* GetBody() const override { return nullptr; }
    int32_t GetBytesReceived() const override { return 0; }
    int32_t GetContentLength() const override { return 0; }

private:
    static constexpr int32_t httpBadRequest = 400;

    static void Append(Array<uint8_t>& bytes, const std::string& text)
    {
        bytes.Insert(bytes.Count(), static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    }

    static std::string Escaped(const std::string& text)
    {
        std::string escaped;
        for (const char c : text) {
            if (c == '"' || c == '\\') {
                escaped += '\\';
            }
            escaped += c;
        }
        return escaped;
    }

    std::vector<SentCall>& calls_;
    FakeReply reply_;
    Decrypt decrypt_;
    String url_;
    std::string plainBody_;
};

} // namespace

class FakeTransport::Factory : public WebClientFactory {
public:
    explicit Factory(FakeTransport& transport) : transport_(transport) {}
    WebClient* Create() override
    {
        const auto plain = [this](const Array<uint8_t>& body, bool encrypted) {
            return transport_.PlainBody(body, encrypted);
        };
        return new FakeClient(transport_.calls_, transport_.NextReply(), plain);
    }

private:
    FakeTransport& transport_;
};

class FakeTransport::Clock {
public:
    Os::ManualClock clock{100.0};
    Os::ScopedTimeSource installed{clock};
};

FakeTransport::FakeTransport()
    : clock_(std::make_unique<Clock>()), factory_(std::make_unique<Factory>(*this)),
      clientKey_(String(u"3-0123456789abcdef0123456789abcdef")),
      listenerId_(String(u"4-fedcba9876543210fedcba9876543210")),
      cryptography_(CreateCryptography(String(u"c7"), String(u"03"))), url_(u"http://fake.invalid/")
{
    cryptography_->SetKeyFromHex(String(u"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                        u"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
}

FakeTransport::~FakeTransport() = default;

WebClientFactory& FakeTransport::GetWebClientFactory()
{
    return *factory_;
}

void FakeTransport::TickFor(double seconds)
{
    constexpr double step = 0.25;
    for (double passed = 0.0; passed < seconds; passed += step) {
        Tick();
        clock_->clock.Advance(step);
    }
    Tick();
}

void FakeTransport::QueueTask(std::unique_ptr<AsyncTask> task)
{
    tasks_.QueueTask(std::move(task));
}

std::string FakeTransport::PlainBody(const Array<uint8_t>& body, bool encrypted)
{
    Array<uint8_t> plain;
    if (encrypted && !cryptography_->Decrypt(body, plain, EncryptedCallMode)) {
        return "<undecryptable request>";
    }
    const Array<uint8_t>& bytes = encrypted ? plain : body;
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

FakeReply FakeTransport::NextReply()
{
    if (replies_.empty()) {
        return FakeReply();
    }
    FakeReply reply = replies_.front();
    replies_.pop_front();
    return reply;
}

} // namespace NexluminaBootStrapper::Testing
