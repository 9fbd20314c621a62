#pragma once

#include "base/Cryptography.h"
#include "base/String.h"
#include "json/Uuid.h"
#include "net/AsyncTask.h"
#include "net/AsyncTaskQueue.h"
#include "net/RequestHeader.h"
#include "net/WebClientCURL.h"
#include "net/WebClientFactory.h"
#include "net/WebMethodConnection.h"
#include "tests/net/MainThreadClock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// Makes libcurl clients and counts how many it made and how many are still alive (a client may
// end on a reply reader's thread).
class CountingClientFactory : public WebClientFactory {
public:
    WebClient* Create() override;

    int Created() const { return created_; }
    int Alive() const;
    // The clients whose transfers are in flight.
    int InFlight() const;
    // Waits on the sockets of the transfers in flight, as a poll of the main thread once did, for
    // the seconds at the most; false at once when none is in flight.
    bool WaitForActivity(float seconds);
    // Clients made from now on wait so on their sockets before each poll, as every poll of the
    // libcurl client once did (for the figures of the way before).
    void WaitInEveryPoll(float seconds) { pollWait_ = seconds; }

private:
    class CountedClient;

    std::atomic<int> created_{0};
    float pollWait_ = 0.0f;
    mutable std::mutex lock_;
    // Guarded by lock_, which a client takes to leave.
    std::vector<CountedClient*> alive_;
};

// The connection of the transport's tests: fixed client key and keys, settable pairs and
// listener id, and its own task pump.
class TestConnection : public WebMethodConnection {
public:
    static constexpr char16_t ClientKey[] = u"3-0123456789abcdef0123456789abcdef";
    // Key then IV, as the listener registration gives it.
    static constexpr char AesKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                        "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    static const char RsaModulusHex[];
    static const char RsaPrivateExponentHex[];
    static constexpr char RsaPublicExponentHex[] = "010001";

    explicit TestConnection(const String& baseUrl);

    WebClientFactory& GetWebClientFactory() override { return factory_; }
    const Uuid& GetClientKey() const override { return clientKey_; }
    const RequestHeaderList& GetRequestParams() const override { return params_; }
    const Uuid& GetListenerIdRef() const override { return listenerId_; }
    Cryptography& GetCryptography() override { return *cryptography_; }
    const String& GetWebServiceUrl() const override { return baseUrl_; }
    // The stand-in's analytics path beside the web service.
    const String& GetAnalyticsUrl() const override { return analyticsUrl_; }
    void QueueTask(std::unique_ptr<AsyncTask> task) override { tasks_.QueueTask(std::move(task)); }

    RequestHeaderList& Params() { return params_; }
    CountingClientFactory& Factory() { return factory_; }
    // A listener id and the symmetric key, as a registration sets them; a key text of another
    // length than 96 digits leaves no key, as a registration with a malformed key does.
    void RegisterListener(const char* aesKeyHex = AesKeyHex);
    void Tick() { tasks_.Tick(0.033f); }
    // Gives the transfers in flight real time, up to the seconds, as a poll once did; with none in
    // flight, a millisecond. So a test's clock moves on fast while nothing is awaited, and no test
    // calls a slow answer a stall.
    void WaitForTheNetwork(float seconds);

private:
    CountingClientFactory factory_;
    Uuid clientKey_;
    RequestHeaderList params_;
    Uuid listenerId_;
    std::unique_ptr<Cryptography> cryptography_;
    String baseUrl_;
    String analyticsUrl_;
    AsyncTaskQueue tasks_;
};

// Calls the step until it returns true, letting the connection wait for the network (for up to
// waitSeconds) and then advancing the clock by stepSeconds after each false; false when the step
// never returned true within the hang limit of real time.
bool RunUntil(TestConnection& connection, MainThreadClock& clock, double stepSeconds, float waitSeconds,
              const std::function<bool()>& step);

} // namespace NexluminaBootStrapper::Testing
