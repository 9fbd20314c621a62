#pragma once

#include "base/Array.h"
#include "base/Md5.h"
#include "base/String.h"
#include "files/LocalFileManager.h"
#include "net/BaseSocket.h"
#include "net/HostResolve.h"
#include "net/SocketAddress.h"
#include "net/WebClient.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace NexluminaBootStrapper {

class BSDReceivingThread;

// The download client: HTTP/1.1 over one non-blocking TCP socket (TLS for "https://", never
// plain instead), one state-machine step per Update. A reply whose body goes into a file is
// received by the shared BSDReceivingThread from its header on, as soon as the socket has it,
// rather than a step at a time; state, the byte counts and the last activity time are shared with
// it and therefore atomic.
class WebClientBSD final : public WebClient {
public:
    static constexpr int32_t StateDone = 0;
    static constexpr int32_t StateError = 1;
    static constexpr int32_t StateResolvingDNS = 2;
    static constexpr int32_t StateConnecting = 3;
    static constexpr int32_t StateReceivingHeader = 4;
    static constexpr int32_t StateReceivingData = 5;
    static constexpr int32_t StatePostingData = 6;
    // Seconds without activity after which a connected request fails.
    static constexpr double InactivitySeconds = 15.0;
    static constexpr uint32_t HeaderCapacity = 2048;

    WebClientBSD();
    ~WebClientBSD() override;

    void BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                      bool binary) override;
    bool Update() override;
    void Finish(WebClientResponse& result) override;
    int32_t GetStatus() const override;
    const Array<uint8_t>* GetBody() const override;
    int32_t GetBytesReceived() const override;
    int32_t GetContentLength() const override { return contentLength_.load(); }
    bool SupportsDownloadToFile() const override { return true; }
    bool IsDownloadingToFile() const override { return !downloadPath_.IsEmpty(); }
    void SetDownloadFile(const String& path, bool temporary) override;
    String GetDownloadFilePath() const override { return downloadPath_; }
    String GetDownloadedMd5() const override { return downloadedMd5_; }
    int GetFileError() const override { return fileError_.load(); }

    int32_t GetState() const { return state_.load(); }

    // The URL's UTF-8 bytes with everything but letters, digits and "/?&.=-_" as "%xx".
    static std::string EscapeUrl(const String& text);

private:
    friend class BSDReceivingThread;

    // Returns once the receiving thread no longer has the client.
    void TakeBackFromReceivingThread();
    // Drops all that an earlier request on this client left: connection, file, header and body.
    void ForgetEarlierRequest();
    // Where the host begins after the URL's "http://" or "https://", which also sets the default
    // port and whether the connection speaks TLS; nothing without either scheme.
    std::optional<uint32_t> TakeScheme(const String& url);
    // The inactivity time-out counts from the last activity moved on by the pause, never past now.
    void LeaveOutPause(double seconds) override;
    // Moves on unless the request has already ended (the receiving thread and the owner's time-out
    // may both end it).
    void EnterState(int32_t next);
    void UpdateState();
    void State_ResolvingDNS();
    void OpenConnection();
    void State_Connecting();
    void SendRequestHeader();
    std::string BuildRequestHeader() const;
    // True when the socket can be read; a failed socket fails the request with the operation's line
    // (and, while the body comes, a line saying why).
    bool SocketReady(const char* operation, bool receivingBody = false);
    // What a failed socket reports after the bytes it still holds, in words.
    std::string PendingFailure();
    void InternalParseHeader();
    void ResetHeader();
    void RestartWrittenDigest();
    // Closes the finished body's file and takes its digest; false when the file did not take it all.
    bool EndDownloadFile(LocalFileHandle* file);
    // The reply's step: on the owner, or for a download into a file, handing it to the receiving
    // thread.
    void HandleReceiving();
    // On the receiving thread: the header and then the body, as far as the socket has them.
    void ReceiveInTurn();
    // The header or the body is still to come.
    bool IsReceiving() const;
    // Run on the receiving thread for a download into a file, else on the owner.
    void State_ReceivingHeader();
    void State_ReceivingData();
    // A second line beside the failed receive's own: why, and how much of the body had come.
    void LogReceiveFailure(const char* cause) const;
    bool StoreBodyBytes(const uint8_t* bytes, int32_t count);
    void State_PostingData();

    HostResolveEntry* resolveEntry_ = nullptr;
    SocketAddress address_;
    std::unique_ptr<BaseSocket> socket_;
    std::atomic<int32_t> state_{StateError};
    int32_t method_ = MethodGet;
    bool isJson_ = false;
    bool binaryBody_ = false;
    std::atomic<bool> registered_{false};
    Array<uint8_t> body_;
    int32_t bytesPosted_ = 0;
    Array<uint8_t> requestBody_;
    String url_;
    String host_;
    // "https://": TLS, with the server's certificate verified.
    bool secure_ = false;
    int32_t port_ = 0;
    // The URL named its port, so the Host line carries it.
    bool portNamed_ = false;
    String path_;
    // The pairs' query text, already encoded.
    std::string query_;
    std::atomic<double> lastActivity_{0.0};
    // One byte more than the header may take, for a terminator.
    std::array<char, HeaderCapacity + 1> header_{};
    uint32_t headerLength_ = 0;
    // Set by whichever thread reads the header.
    std::atomic<int32_t> contentLength_{0};
    std::atomic<int32_t> bytesRemaining_{0};
    const int32_t serial_;
    String downloadPath_;
    std::atomic<int32_t> bytesWritten_{0};
    // Set by whichever thread writes the file, before the failure it causes.
    std::atomic<int> fileError_{0};
    LocalFilePointer file_;
    // Of the body as it goes into the file, unless the file is temporary; its text is set once the
    // body is complete.
    bool hashWritten_ = true;
    // A file that stays begins its way to the disk as it is written; a temporary one may never go.
    Writeback writeback_ = Writeback::Later;
    Md5 written_;
    String downloadedMd5_;
    int32_t encryption_ = 0;
    bool zlib_ = false;
    std::string requestHead_;
    std::size_t headBytesSent_ = 0;
    // Bytes arrived on the receiving thread since the owner last looked; the owner marks progress.
    std::atomic<bool> progressed_{false};
    std::unique_ptr<uint8_t[]> scratch_;
};

} // namespace NexluminaBootStrapper
