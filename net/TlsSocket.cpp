#include "net/TlsSocket.h"

#include "base/DebugLog.h"
#include "net/BSDSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace NexluminaBootStrapper {
namespace {

BaseSocket& SocketOf(BIO* bio)
{
    return *static_cast<BaseSocket*>(BIO_get_data(bio));
}

int BioWrite(BIO* bio, const char* data, int length)
{
    BIO_clear_retry_flags(bio);
    int32_t sent = 0;
    if (!SocketOf(bio).Send(data, length, sent)) {
        return -1;
    }
    if (sent == 0) {
        BIO_set_retry_write(bio);
        return -1;
    }
    return sent;
}

int BioRead(BIO* bio, char* buffer, int length)
{
    BIO_clear_retry_flags(bio);
    int32_t received = 0;
    if (!SocketOf(bio).Receive(buffer, length, received)) {
        if (LastSocketError() == SocketErrorWouldBlock) {
            BIO_set_retry_read(bio);
        }
        return -1;
    }
    if (received == 0) {
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    }
    return received;
}

long BioControl(BIO* bio, int command, long, void*)
{
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        // TLS tells a peer's plain end from a failed read by this.
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

// TLS records go through the socket layer's own sends and receives, so they keep its rules (no
// SIGPIPE, would-block as a retry).
BIO_METHOD* SocketBioMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "BaseSocket");
        if (made != nullptr) {
            BIO_meth_set_write(made, BioWrite);
            BIO_meth_set_read(made, BioRead);
            BIO_meth_set_ctrl(made, BioControl);
        }
        return made;
    }();
    return method;
}

SSL_CTX* NewClientContext()
{
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) {
        return made;
    }
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    // The system's trust store, or the ones that SSL_CERT_FILE and SSL_CERT_DIR name.
    SSL_CTX_set_default_verify_paths(made);
    // A peer that closes without TLS's closing message ends the connection like a plain one; the
    // body's announced length tells a download that was cut off.
    SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Sends behave as on the socket: part of the data may go, and a retry may come from another
    // position of the same buffer.
    SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // No read-ahead: TLS then takes from the socket no more than the record it decrypts, so that
    // all it holds is that record's rest (HasBufferedData) and waiting on the socket misses nothing.
    SSL_CTX_set_read_ahead(made, 0);
    return made;
}

std::string TrustStoreNames()
{
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    return variable(X509_get_default_cert_file_env()) + '\n' + variable(X509_get_default_cert_dir_env());
}

// A connection with the context of the trust store that the environment names now. The store is
// read for the first connection and again only when the variables name another one; a
// connection keeps its context alive however long it lasts.
SSL* NewConnection()
{
    struct Shared {
        std::mutex lock;
        SSL_CTX* context = nullptr;
        std::string names;
    };
    // Never freed: download threads may make connections until the process ends.
    static Shared* const shared = new Shared;
    const std::string names = TrustStoreNames();
    const std::lock_guard held(shared->lock);
    if (shared->context == nullptr || names != shared->names) {
        SSL_CTX_free(shared->context);
        shared->context = NewClientContext();
        shared->names = names;
    }
    return shared->context != nullptr ? SSL_new(shared->context) : nullptr;
}

bool IsAddress(const std::string& host)
{
    in6_addr scratch{};
    return ::inet_pton(AF_INET, host.c_str(), &scratch) == 1 || ::inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

// Why the last TLS call of the thread failed, in words.
std::string FailureReason(SSL* ssl)
{
    const long verified = ssl == nullptr ? X509_V_OK : SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
        return std::string("certificate not accepted: ") + X509_verify_cert_error_string(verified);
    }
    const unsigned long code = ERR_peek_last_error();
    if (code != 0) {
        const char* reason = ERR_reason_error_string(code);
        return reason != nullptr ? reason : "error " + std::to_string(code);
    }
    return errno != 0 ? std::strerror(errno) : "the connection ended";
}

} // namespace

bool RequireHostInAltNames(X509_VERIFY_PARAM* param, const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    // A common name is no statement of which hosts the certificate is for.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    return IsAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

void TlsSocket::SslFree::operator()(SSL* ssl) const
{
    SSL_free(ssl);
}

TlsSocket::TlsSocket(std::unique_ptr<BaseSocket> tcp, const std::string& host) : tcp_(std::move(tcp)), host_(host)
{
    BIO_METHOD* method = SocketBioMethod();
    ssl_.reset(method != nullptr ? NewConnection() : nullptr);
    BIO* bio = ssl_ ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        failed_ = true;
        DebugLog("TlsSocket::TlsSocket(%s): TLS cannot be set up: %s", host_.c_str(), FailureReason(nullptr).c_str());
        return;
    }
    BIO_set_data(bio, tcp_.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_.get(), bio, bio);
    // A name is also sent, so that a server of several names picks the right certificate.
    const bool named = (IsAddress(host_) || SSL_set_tlsext_host_name(ssl_.get(), host_.c_str()) == 1) &&
                       RequireHostInAltNames(SSL_get0_param(ssl_.get()), host_);
    if (!named) {
        failed_ = true;
        DebugLog("TlsSocket::TlsSocket(%s): the host cannot be checked: %s", host_.c_str(),
                 FailureReason(nullptr).c_str());
        return;
    }
    SSL_set_connect_state(ssl_.get());
}

TlsSocket::~TlsSocket()
{
    Close();
}

int32_t TlsSocket::GetState()
{
    if (failed_) {
        return StateError;
    }
    if (connected_) {
        return tcp_->GetState();
    }
    const int32_t tcpState = tcp_->GetState();
    if (tcpState != StateReady) {
        return tcpState;
    }
    if (Handshake()) {
        return StateReady;
    }
    return failed_ ? StateError : StatePending;
}

bool TlsSocket::Handshake()
{
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    if (result == 1) {
        connected_ = true;
        return true;
    }
    Failed(result, "Handshake");
    return false;
}

void TlsSocket::Failed(int result, const char* operation)
{
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return;
    }
    failed_ = true;
    DebugLog("TlsSocket::%s(%s): %s", operation, host_.c_str(), FailureReason(ssl_.get()).c_str());
    // A failure of the socket beneath keeps its own error number; one of TLS itself has none.
    if (error != SSL_ERROR_SYSCALL || errno == 0 || errno == EAGAIN) {
        errno = EPROTO;
    }
    failure_ = errno;
}

bool TlsSocket::Open() const
{
    if (failed_ || !connected_) {
        errno = failed_ ? failure_ : ENOTCONN;
        return false;
    }
    return true;
}

bool TlsSocket::Send(const void* data, int32_t length, int32_t& sent)
{
    sent = -1;
    if (!Open()) {
        return false;
    }
    sent = 0;
    if (length <= 0) {
        return true;
    }
    ERR_clear_error();
    std::size_t written = 0;
    const int result = SSL_write_ex(ssl_.get(), data, static_cast<std::size_t>(length), &written);
    if (result == 1) {
        sent = static_cast<int32_t>(written);
        return true;
    }
    Failed(result, "Send");
    if (!failed_) {
        return true;
    }
    sent = -1;
    return false;
}

bool TlsSocket::Receive(void* buffer, int32_t length, int32_t& received)
{
    received = -1;
    if (!Open()) {
        return false;
    }
    if (length <= 0) {
        received = 0;
        return true;
    }
    // TLS gives one record at a time; like a socket's receive, this takes what has arrived up to the
    // length. Whatever stops it after some bytes (would-block, the end, a failure) the next
    // receive meets again. A failure is taken now and kept: the socket beneath gives its error
    // (a reset) only once, and the read after it would see an orderly end instead.
    auto* bytes = static_cast<char*>(buffer);
    std::size_t total = 0;
    int result = 1;
    while (result == 1 && total < static_cast<std::size_t>(length)) {
        ERR_clear_error();
        std::size_t count = 0;
        result = SSL_read_ex(ssl_.get(), bytes + total, static_cast<std::size_t>(length) - total, &count);
        total += result == 1 ? count : 0;
    }
    const bool ended = result != 1 && SSL_get_error(ssl_.get(), result) == SSL_ERROR_ZERO_RETURN;
    if (result != 1 && !ended) {
        Failed(result, "Receive");
    }
    if (total > 0 || ended) {
        received = static_cast<int32_t>(total);
        return true;
    }
    return false;
}

bool TlsSocket::SendTo(const void*, int32_t, int32_t& sent, const SocketAddress&)
{
    sent = -1;
    return false;
}

bool TlsSocket::ReceiveFrom(void*, int32_t, int32_t& received, SocketAddress&)
{
    received = 0;
    return false;
}

bool TlsSocket::Close()
{
    if (connected_ && !failed_) {
        // Tells the server that the end is intended; one attempt, nothing waits for its answer.
        ERR_clear_error();
        SSL_shutdown(ssl_.get());
    }
    failed_ = true;
    return tcp_->Close();
}

bool TlsSocket::HasBufferedData() const
{
    return ssl_ && !failed_ && SSL_pending(ssl_.get()) > 0;
}

} // namespace NexluminaBootStrapper
