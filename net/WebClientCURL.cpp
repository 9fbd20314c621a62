#include "net/WebClientCURL.h"

#include "base/AppendBytes.h"
#include "base/TextConversion.h"
#include "net/TlsSocket.h"
#include "net/WebRequest.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

void InitialiseCurlOnce()
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_ALL);
    static_cast<void>(initialised);
}

bool IsBlank(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
}

String Trimmed(const String& text)
{
    uint32_t first = 0;
    uint32_t last = text.Length();
    while (first < last && IsBlank(text.UnitAt(first))) {
        ++first;
    }
    while (last > first && IsBlank(text.UnitAt(last - 1))) {
        --last;
    }
    return text.Mid(first, last - first);
}

// As for every "https://" client here: the system's trust store, or the one that SSL_CERT_FILE and
// SSL_CERT_DIR name.
void UseTrustStoreOfTheEnvironment(CURL* easy)
{
    if (const char* file = std::getenv(X509_get_default_cert_file_env())) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    }
    if (const char* folder = std::getenv(X509_get_default_cert_dir_env())) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, folder);
    }
}

// The host that the URL names, as a certificate names it: an address without its brackets. Empty
// when the URL cannot be read.
std::string HostOf(const char* url)
{
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
                       CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return std::string();
    }
    const std::unique_ptr<char, decltype(&curl_free)> held(host, &curl_free);
    std::string text(host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// libcurl's own host check takes the common name when a certificate has no alternative names;
// TLS itself is told to check the host too, by those names only, before libcurl looks.
CURLcode RequireHostInAltNamesOfContext(CURL*, void* context, void* host)
{
    return RequireHostInAltNames(SSL_CTX_get0_param(static_cast<SSL_CTX*>(context)),
                                 *static_cast<const std::string*>(host))
               ? CURLE_OK
               : CURLE_SSL_CERTPROBLEM;
}

} // namespace

WebClientCURL::~WebClientCURL()
{
    ReleaseHandles();
}

void WebClientCURL::BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs,
                                 const Array<uint8_t>& body, bool binary)
{
    InitialiseCurlOnce();
    ReleaseHandles();
    transferResult_.reset();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (easy_ != nullptr && multi_ != nullptr) {
        SetUpTransfer(method, url, pairs, body, binary);
    }
    url_ = url;
}

void WebClientCURL::SetUpTransfer(int32_t method, const String& url, const RequestHeaderList& pairs,
                                  const Array<uint8_t>& body, bool binary)
{
    if (method == MethodPost && !body.IsEmpty()) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.Count()));
        curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.Data());
    }
    const WideToAnsi fullUrl((url + BuildQueryString(pairs)).CStr());
    curl_easy_setopt(easy_, CURLOPT_URL, fullUrl.Get());
    UseTrustStoreOfTheEnvironment(easy_);
    tlsHost_ = HostOf(fullUrl.Get());
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, &tlsHost_);
    if (curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &RequireHostInAltNamesOfContext) != CURLE_OK) {
        // A TLS library that takes no such check gets no "https://" transfer at all.
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
    }
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &WebClientCURL::HeaderCallback);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &WebClientCURL::WriteCallback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (method == MethodPost) {
        // An empty Expect line keeps libcurl from waiting for "100 Continue".
        headerList_ = curl_slist_append(headerList_, "Expect:");
        headerList_ = curl_slist_append(headerList_, binary ? "Content-Type: application/octet-stream"
                                                            : "Content-Type: application/json");
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    }
    curl_multi_add_handle(multi_, easy_);
    Perform();
}

bool WebClientCURL::Update()
{
    if (!IsRunning()) {
        return true;
    }
    Perform();
    if (running_ == 0) {
        BuildResult();
        ReleaseHandles();
    }
    return running_ == 0;
}

void WebClientCURL::WaitForActivity(float seconds)
{
    if (IsRunning()) {
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(seconds * 1000.0f), nullptr);
    }
}

void WebClientCURL::Finish(WebClientResponse& result)
{
    if (!completed_ && EndedWithoutResult()) {
        BuildResult();
    }
    if (completed_) {
        result = std::move(*completed_);
        return;
    }
    result.Reset();
}

int32_t WebClientCURL::GetStatus() const
{
    if (GaveUp()) {
        return WebClientResponse::StatusFailed;
    }
    if (completed_) {
        return completed_->status;
    }
    if (!EndedWithoutResult() || TransferSucceeded()) {
        return 0;
    }
    return WebClientResponse::StatusFailed;
}

const Array<uint8_t>* WebClientCURL::GetBody() const
{
    const Array<uint8_t>& held = completed_ ? completed_->body : received_;
    return held.IsEmpty() ? nullptr : &held;
}

int32_t WebClientCURL::GetContentLength() const
{
    if (easy_ == nullptr) {
        return 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return static_cast<int32_t>(std::clamp<curl_off_t>(length, -1, std::numeric_limits<int32_t>::max()));
}

std::size_t WebClientCURL::HeaderCallback(char* text, std::size_t size, std::size_t count, void* client)
{
    static_cast<WebClientCURL*>(client)->OnHeaderLine(text, size * count);
    return size * count;
}

std::size_t WebClientCURL::WriteCallback(char* data, std::size_t size, std::size_t count, void* client)
{
    // Taking fewer bytes than offered makes libcurl end the transfer as failed.
    return static_cast<WebClientCURL*>(client)->OnBodyChunk(data, size * count) ? size * count : 0;
}

void WebClientCURL::OnHeaderLine(const char* text, std::size_t length)
{
    MarkProgress();
    const String line(std::string(text, length).c_str());
    const int32_t colon = line.Find(u":");
    // Drops the status line and the empty line that ends the head.
    if (colon <= 0) {
        return;
    }
    const String name = Trimmed(line.Left(colon)).ToLower();
    // The value is taken to start after one blank behind the colon.
    const auto valueStart = static_cast<uint32_t>(colon) + 2;
    if (name == String(u"content-type")) {
        contentType_ = Trimmed(line.Mid(valueStart, line.Length()));
    } else if (name == String(u"encryption")) {
        encryption_ = Trimmed(line.Mid(valueStart, line.Length()));
    } else if (name == String(u"zlib")) {
        zlib_ = true;
    }
}

bool WebClientCURL::OnBodyChunk(const char* data, std::size_t length)
{
    MarkProgress();
    if (length > WebRequest::MaxReplyBytes - received_.Count()) {
        return false;
    }
    if (received_.IsEmpty()) {
        ReserveAnnouncedBody();
    }
    const auto chunk = static_cast<uint32_t>(length);
    bytesReceived_ = static_cast<int32_t>(
        std::min<int64_t>(int64_t{bytesReceived_} + chunk, std::numeric_limits<int32_t>::max()));
    AppendBytes(received_, reinterpret_cast<const uint8_t*>(data), chunk);
    return true;
}

void WebClientCURL::ReserveAnnouncedBody()
{
    // A body that grows is copied on the way, each time in the frame that polls it. Room that no
    // byte has reached yet costs no memory, and the bound keeps it to a reply's.
    const int32_t announced = GetContentLength();
    if (announced > 0 && static_cast<uint32_t>(announced) <= WebRequest::MaxReplyBytes) {
        received_.Reserve(static_cast<uint32_t>(announced));
    }
}

void WebClientCURL::Perform()
{
    curl_multi_perform(multi_, &running_);
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
            transferResult_ = message->data.result;
        }
    }
}

bool WebClientCURL::IsRunning() const
{
    return easy_ != nullptr && multi_ != nullptr && running_ != 0;
}

bool WebClientCURL::EndedWithoutResult() const
{
    return easy_ != nullptr && multi_ != nullptr && running_ == 0;
}

bool WebClientCURL::TransferSucceeded() const
{
    // The system error number is no test: it keeps the error of a failed connect attempt to an
    // earlier address of the host even when the next address carried the transfer.
    if (transferResult_ != CURLE_OK) {
        return false;
    }
    long responseCode = 0;
    curl_off_t contentLength = -1;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &responseCode);
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
    return responseCode == WebClientResponse::StatusOk && contentLength == curl_off_t{received_.Count()};
}

void WebClientCURL::BuildResult()
{
    const bool succeeded = TransferSucceeded();
    const auto bytes = static_cast<int32_t>(received_.Count());
    // The body moves into the result: a reply may be 64 MiB.
    completed_ = std::make_unique<WebClientResponse>(WebClientResponse{.url = url_,
                                                                         .body = std::move(received_),
                                                                         .contentType = String(),
                                                                         .bytesReceived = bytes,
                                                                         .statusText = String()});
    if (!succeeded) {
        completed_->status = WebClientResponse::StatusFailed;
        completed_->statusText = FailedStatusText;
        return;
    }
    completed_->encryption = encryption_ ? StringToInt(*encryption_) : 0;
    completed_->zlib = zlib_;
    completed_->contentType = contentType_.value_or(String(u"text/html"));
    completed_->status = WebClientResponse::StatusOk;
    completed_->statusText = u"OK!";
}

void WebClientCURL::ReleaseHandles()
{
    received_.Clear();
    if (multi_ != nullptr && easy_ != nullptr) {
        curl_multi_remove_handle(multi_, easy_);
    }
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
    }
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
    }
    if (headerList_ != nullptr) {
        curl_slist_free_all(headerList_);
    }
    multi_ = nullptr;
    easy_ = nullptr;
    headerList_ = nullptr;
}

} // namespace NexluminaBootStrapper
