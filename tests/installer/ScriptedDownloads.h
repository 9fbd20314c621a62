#pragma once

#include "base/String.h"
#include "net/WebClient.h"
#include "net/WebClientFactory.h"
#include "support/ByteArrays.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

class ScriptedDownloadClient;

// The download clients of the tests, scripted by URL: a body (after a number of failed requests),
// a download held in progress until released, or one that stalls until the watchdog gives it up.
// A URL without a script fails. Records every request and how many clients live at once; one
// client may be held back from whoever asks for it. Used from the list thread and the test at
// once, so everything is under one lock.
class ScriptedDownloads final : public WebClientFactory {
public:
    struct Request {
        std::string url;
        std::string target;
        // The target is only the body's for a while: no MD5 is asked for.
        bool temporary = false;
        // Requests unfinished when it started, itself included.
        int inFlight = 0;
        // The clock's reading when it started.
        double at = 0.0;
    };

    WebClient* Create() override;

    // Failed requests come first, then the body. A failed one that receives bytesBeforeFailing
    // first holds them for several polls before it fails.
    void Serve(const std::string& url, const Bytes& body, int failuresFirst = 0, int32_t bytesBeforeFailing = 0);
    // In progress, with heldBytes received, until Release; then the body.
    void Hold(const std::string& url, const Bytes& body, int32_t heldBytes = 0);
    void Release(const std::string& url);
    // Never progresses.
    void Stall(const std::string& url);
    // The request's first poll waits, without the lock, until EndSlowPolls and a moment after it,
    // and then the body comes: a poll still in progress while whoever polls is being ended.
    void SlowPoll(const std::string& url, const Bytes& body);
    // False when no slow poll began within the hang limit.
    bool WaitForSlowPoll() const;
    void EndSlowPolls();
    // The client asked for after made others is handed out only once released: the thread that
    // asks for it waits until then.
    void HoldClient(int made);
    bool IsClientAwaited() const;
    void ReleaseClient();

    std::vector<Request> Requests() const;
    int RequestsOf(const std::string& url) const;
    // The pauses between the requests of the URL, in seconds of the clock.
    std::vector<double> PausesOf(const std::string& url) const;
    int LiveClients() const;

private:
    friend class ScriptedDownloadClient;

    struct Script {
        enum class Kind { Body, Hold, Stall, SlowPoll } kind = Kind::Body;
        Bytes body;
        int failuresLeft = 0;
        bool released = false;
        // Held downloads: received until released; failing ones: received before they fail.
        int32_t heldBytes = 0;
    };

    mutable std::mutex lock_;
    std::condition_variable clientReleased_;
    mutable std::condition_variable slowPolls_;
    bool slowPollBegun_ = false;
    bool slowPollsEnding_ = false;
    int clientsMade_ = 0;
    int heldClient_ = -1;
    bool clientAwaited_ = false;
    std::map<std::string, Script> scripts_;
    std::vector<Request> requests_;
    int live_ = 0;
    int inFlight_ = 0;
};

// One scripted request; it writes what a held or failing request has received into the download
// file at once, and its whole body when it finishes.
class ScriptedDownloadClient final : public WebClient {
public:
    explicit ScriptedDownloadClient(ScriptedDownloads& owner);
    ~ScriptedDownloadClient() override;

    void BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                      bool binary) override;
    bool Update() override;
    void Finish(WebClientResponse& result) override;
    int32_t GetStatus() const override;
    const Array<uint8_t>* GetBody() const override { return nullptr; }
    int32_t GetBytesReceived() const override;
    int32_t GetContentLength() const override { return 0; }
    bool SupportsDownloadToFile() const override { return true; }
    bool IsDownloadingToFile() const override { return !path_.IsEmpty(); }
    void SetDownloadFile(const String& path, bool temporary) override
    {
        path_ = path;
        temporary_ = temporary;
    }
    String GetDownloadFilePath() const override { return path_; }
    String GetDownloadedMd5() const override { return writtenMd5_; }
    int GetFileError() const override { return fileError_; }

private:
    // Received bytes of the body, so far.
    void Receive(const Bytes& body, int32_t bytes);
    void End(bool failed);

    ScriptedDownloads& owner_;
    std::string url_;
    String path_;
    bool temporary_ = false;
    String writtenMd5_;
    // As the shipped client tells it, why the download's file did not take the body.
    int fileError_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool failed_ = false;
    // Polls of a request that is one of its script's failures.
    int failingPolls_ = 0;
    // Read for the status while the client is polled.
    std::atomic<int32_t> bytes_{0};
    bool partWritten_ = false;
};

} // namespace NexluminaBootStrapper::Testing
