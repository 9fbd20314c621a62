#include "tests/net/TestConnection.h"

#include "tests/support/HangLimit.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// A test key pair of 1024 bits; the stand-in holds the private half.
const char TestConnection::RsaModulusHex[] =
    "d825af3496f378dd84711f69d935c0ebcdcc425f22efb9c97af82b234fd862c8fe595a52f59ca6e33cd092326a7bcb12"
    "2999b707f1b012cec94ccd1cb785de8ec5cb7ea2dfc73a688c579d5c10055c1694616d4c86febb5a234b9a058e5d779d"
    "c886424a267f815d540e35183c4110dc3106f1234d3ac04591c703d6148048c7";
const char TestConnection::RsaPrivateExponentHex[] =
    "b2265d41fb28b175e2b35a30e3d66a2bf0736a40ff8a969679c411ca09055066593d4c35143b095241cda6b1e712214d"
    "d6fbdadfb1546e2c01be4b505ff2f67b32a1b28193c96162183261370daa064b60515a10bb1a418fbedef676c4f3e3da"
    "34910a03b2bee6320ceeb9a5991f30e783fd06d0e1151324a15f70165f3809";

class CountingClientFactory::CountedClient : public WebClientCURL {
public:
    CountedClient(CountingClientFactory& factory, float pollWait) : factory_(factory), pollWait_(pollWait)
    {
        const std::lock_guard hold(factory_.lock_);
        factory_.alive_.push_back(this);
    }
    ~CountedClient() override
    {
        const std::lock_guard hold(factory_.lock_);
        std::erase(factory_.alive_, this);
    }

    void BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                      bool binary) override
    {
        inFlight_ = true;
        WebClientCURL::BeginRequest(method, url, pairs, body, binary);
    }
    bool Update() override
    {
        if (pollWait_ > 0.0f) {
            WaitForActivity(pollWait_);
        }
        inFlight_ = !WebClientCURL::Update();
        return !inFlight_;
    }
    // Touched on the thread that polls the client only, as long as it is in flight.
    bool InFlight() const { return inFlight_; }

private:
    CountingClientFactory& factory_;
    const float pollWait_;
    bool inFlight_ = false;
};

WebClient* CountingClientFactory::Create()
{
    ++created_;
    return new CountedClient(*this, pollWait_);
}

int CountingClientFactory::Alive() const
{
    const std::lock_guard hold(lock_);
    return static_cast<int>(alive_.size());
}

int CountingClientFactory::InFlight() const
{
    const std::lock_guard hold(lock_);
    return static_cast<int>(std::ranges::count_if(alive_, &CountedClient::InFlight));
}

bool CountingClientFactory::WaitForActivity(float seconds)
{
    const std::lock_guard hold(lock_);
    const auto inFlight = std::ranges::count_if(alive_, &CountedClient::InFlight);
    for (CountedClient* client : alive_) {
        if (client->InFlight()) {
            client->WaitForActivity(seconds / static_cast<float>(inFlight));
        }
    }
    return inFlight > 0;
}

TestConnection::TestConnection(const String& baseUrl)
    : clientKey_(String(ClientKey)),
      cryptography_(CreateCryptography(String(RsaModulusHex), String(RsaPublicExponentHex))), baseUrl_(baseUrl),
      analyticsUrl_(baseUrl + u"Analytics/")
{
}

void TestConnection::WaitForTheNetwork(float seconds)
{
    if (!factory_.WaitForActivity(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool RunUntil(TestConnection& connection, MainThreadClock& clock, double stepSeconds, float waitSeconds,
              const std::function<bool()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!step()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        connection.WaitForTheNetwork(waitSeconds);
        clock.Advance(stepSeconds);
    }
    return true;
}

void TestConnection::RegisterListener(const char* aesKeyHex)
{
    listenerId_ = Uuid(String(u"4-fedcba9876543210fedcba9876543210"));
    cryptography_->SetKeyFromHex(String(aesKeyHex));
}

} // namespace NexluminaBootStrapper::Testing
