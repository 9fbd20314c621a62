#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "net/WebClient.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace NexluminaBootStrapper {

// The client of web-method calls: one libcurl easy handle inside its own multi handle, advanced a
// little on every poll, which takes what the sockets hold and never waits for more. Body and
// response headers are collected in memory; it never downloads into a file. An "https://"
// server's certificate must name the host among its subject alternative names, as for TlsSocket.
class WebClientCURL : public WebClient {
public:
    WebClientCURL() = default;
    ~WebClientCURL() override;

    void BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                      bool binary) override;
    bool Update() override;
    void WaitForActivity(float seconds) override;
    void Finish(WebClientResponse& result) override;
    int32_t GetStatus() const override;
    const Array<uint8_t>* GetBody() const override;
    int32_t GetBytesReceived() const override { return bytesReceived_; }
    int32_t GetContentLength() const override;

private:
    static std::size_t HeaderCallback(char* text, std::size_t size, std::size_t count, void* client);
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* client);

    void SetUpTransfer(int32_t method, const String& url, const RequestHeaderList& pairs, const Array<uint8_t>& body,
                       bool binary);
    void OnHeaderLine(const char* text, std::size_t length);
    // False, keeping nothing of the chunk, once the reply would outgrow a web-method reply.
    bool OnBodyChunk(const char* data, std::size_t length);
    // Room for the body that the head announced, within a web-method reply's bound.
    void ReserveAnnouncedBody();
    // Advances the transfer and keeps libcurl's verdict once it has ended.
    void Perform();
    // Both handles are there and libcurl still runs the transfer.
    bool IsRunning() const;
    // The transfer has ended (both handles kept, nothing running) but no result was built yet.
    bool EndedWithoutResult() const;
    // libcurl ended the transfer without error, with status 200 and the announced length in full.
    bool TransferSucceeded() const;
    void BuildResult();
    void ReleaseHandles();

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    int running_ = 0;
    // libcurl's own result of the transfer; nothing until it has ended.
    std::optional<CURLcode> transferResult_;
    curl_slist* headerList_ = nullptr;
    Array<uint8_t> received_;
    // The values of the response headers that the result reads, from the last line of each name;
    // every other line is dropped, so a head of any size costs no more than reading it.
    std::optional<String> contentType_;
    std::optional<String> encryption_;
    bool zlib_ = false;
    String url_;
    // The host that the server's certificate must name; TLS reads it while the transfer runs.
    std::string tlsHost_;
    std::unique_ptr<WebClientResponse> completed_;
    int32_t bytesReceived_ = 0;
};

} // namespace NexluminaBootStrapper
