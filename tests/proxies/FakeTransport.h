#pragma once

#include "base/Cryptography.h"
#include "base/String.h"
#include "json/Uuid.h"
#include "net/AsyncTaskQueue.h"
#include "net/RequestHeader.h"
#include "net/WebClientFactory.h"
#include "net/WebMethodConnection.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// One web-method request as the fake transport received it.
struct SentCall {
    std::string webObject;
    std::u16string method;
    // The text between the brackets of "params", as the request carries it.
    std::u16string params;
    // The query pairs: "encryption" marks an encrypted call.
    bool encrypted = false;
};

// How a peer quotes the request back in its failure, as a server or a proxy may.
enum class Echo {
    None,
    // An "Error" object whose message is the request's body.
    InServerError,
    // An HTTP error whose body is the request's body.
    InHttpError,
};

// A scripted answer: the reply's JSON text, a transport failure (status 116), or a failure that
// quotes the request.
struct FakeReply {
    std::string json = R"({"Result":null})";
    bool transportFailure = false;
    Echo echo = Echo::None;
};

// The connection of the proxy tests: every request is answered at once, in memory, with the next
// scripted reply ({"Result":null} when none is left), and recorded. Asynchronous calls complete
// on Tick. An events listener is registered, so encrypted calls go out too, and the fake reads
// them decrypted. The transport runs on a manual clock of its own while it lives, so the transport's
// retries take no real time.
class FakeTransport : public WebMethodConnection {
public:
    FakeTransport();
    ~FakeTransport() override;

    WebClientFactory& GetWebClientFactory() override;
    const Uuid& GetClientKey() const override { return clientKey_; }
    const RequestHeaderList& GetRequestParams() const override { return params_; }
    const Uuid& GetListenerIdRef() const override { return listenerId_; }
    Cryptography& GetCryptography() override { return *cryptography_; }
    const String& GetWebServiceUrl() const override { return url_; }
    const String& GetAnalyticsUrl() const override { return url_; }
    void QueueTask(std::unique_ptr<AsyncTask> task) override;

    void Answer(const std::string& json) { replies_.push_back({json, false}); }
    void FailTransport() { replies_.push_back({"", true}); }
    void FailQuoting(Echo echo) { replies_.push_back({"", false, echo}); }
    // A pair of the connection, as sign-in adds "authToken".
    void AddRequestParam(const String& name, const String& value) { params_.Add(name, value); }
    const std::vector<SentCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Completes the asynchronous calls whose replies are in.
    void Tick() { tasks_.Tick(0.033f); }
    // Ticks while the clock moves on by the given time, so retries fall due.
    void TickFor(double seconds);

private:
    class Factory;
    friend class Factory;

    FakeReply NextReply();
    // The body as the client sent it, decrypted when it says it is encrypted.
    std::string PlainBody(const Array<uint8_t>& body, bool encrypted);

    class Clock;

    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Factory> factory_;
    Uuid clientKey_;
    RequestHeaderList params_;
    Uuid listenerId_;
    std::unique_ptr<Cryptography> cryptography_;
    String url_;
    std::deque<FakeReply> replies_;
    std::vector<SentCall> calls_;
    AsyncTaskQueue tasks_;
};

} // namespace NexluminaBootStrapper::Testing
