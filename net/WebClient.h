#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "net/RequestHeader.h"
#include "net/WebClientResponse.h"

#include <cstdint>

namespace NexluminaBootStrapper {
namespace Os {
class Alarm;
}

// A polled HTTP client that carries exactly one request: Request once, Poll until it returns
// true, GetResult, delete. A poll never waits and nothing calls back; the caller's loop drives it.
// A transfer that ends on a thread of the client's own rings the caller's alarm, when it gave
// one, so that a loop that sleeps between its polls looks again at once. Every failure ends as
// status 116.
class WebClient {
public:
    static constexpr int32_t MethodGet = 0;
    static constexpr int32_t MethodPost = 1;
    static constexpr float DefaultTimeout = 30.0f;

    WebClient() = default;
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;
    virtual ~WebClient() = default;

    // Starts the transfer; binary selects the octet-stream content type.
    virtual void BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs,
                              const Array<uint8_t>& body, bool binary) = 0;
    // One step of the transfer, without waiting; true once it has ended, successfully or not.
    virtual bool Update() = 0;
    // For a caller that may block between its polls: returns once the transfer has something to
    // do, or after the seconds of real time at the most. By default at once.
    virtual void WaitForActivity(float seconds) { static_cast<void>(seconds); }
    // The result of the ended transfer; the body may be handed over, so it is taken once.
    virtual void Finish(WebClientResponse& result) = 0;
    // 116 once the request is known to have failed, else 0 or the final status.
    virtual int32_t GetStatus() const = 0;
    // The bytes received so far, or null when there are none.
    virtual const Array<uint8_t>* GetBody() const = 0;
    virtual int32_t GetBytesReceived() const = 0;
    virtual int32_t GetContentLength() const = 0;
    virtual bool SupportsDownloadToFile() const { return false; }
    virtual bool ExtraCapability() const { return false; }
    virtual bool IsDownloadingToFile() const { return false; }
    // temporary: the file only holds the body for a while (to be inflated or patched), and nobody
    // asks for its MD5.
    virtual void SetDownloadFile(const String& path, bool temporary)
    {
        static_cast<void>(path);
        static_cast<void>(temporary);
    }
    virtual String GetDownloadFilePath() const { return String(); }
    // The MD5 of the body the finished download wrote into its file, taken as it was written;
    // empty when the client does not take it, or the file is temporary.
    virtual String GetDownloadedMd5() const { return String(); }
    // The system's error number when the download's file could not be created or did not take the
    // whole body, which failed the transfer; 0 otherwise.
    virtual int GetFileError() const { return 0; }

    // A timeout of 0 or less means 30 seconds without progress.
    void Request(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                 float timeout);
    void Request(int32_t method, const String& url, const RequestHeaderList& pairs, float timeout);
    // The watchdog, then one Update; true when the request has finished.
    bool Poll();
    void GetResult(WebClientResponse& result);

    void AddHeaderLine(const char16_t* line);
    void ClearHeaderLines();
    // Rung when the transfer ends off the caller's thread; it outlives the client.
    void SetAlarm(Os::Alarm* alarm) { alarm_ = alarm; }

protected:
    // Implementations call it when the transfer ends on a thread of their own.
    void RingAlarm() const;
    // Implementations call it whenever bytes or header lines arrive and when a connection opens.
    void MarkProgress();
    // Poll does not count a pause of the caller's loop as time without progress, and tells an
    // implementation with a time-out of its own, so that it leaves the pause out of that too.
    virtual void LeaveOutPause(double seconds) { static_cast<void>(seconds); }
    // The watchdog has ended the request.
    bool GaveUp() const { return response_.status == WebClientResponse::StatusFailed; }
    // Extra lines for implementations that write their own request head.
    const Array<String>& HeaderLines() const { return headerLines_; }

private:
    double progressMark_ = 0.0;
    double lastPoll_ = 0.0;
    WebClientResponse response_;
    float timeout_ = DefaultTimeout;
    Array<String> headerLines_;
    Os::Alarm* alarm_ = nullptr;
};

// "?" and the pairs as name=value joined by "&"; names and values percent-encoded as UTF-8.
// No pairs give the empty text.
String BuildQueryString(const RequestHeaderList& pairs);

} // namespace NexluminaBootStrapper
