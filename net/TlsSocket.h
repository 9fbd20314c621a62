#pragma once

#include "net/BaseSocket.h"

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace NexluminaBootStrapper {

// Makes the verification accept a peer only when its certificate names the host among its subject
// alternative names (an address among its addresses), never through its common name. False, with
// nothing checked, when the host is empty or cannot be set.
bool RequireHostInAltNames(X509_VERIFY_PARAM* param, const std::string& host);

// A TLS client connection over a TCP socket, as non-blocking as the socket beneath it. The peer's
// certificate is verified against the system's trust store (the standard SSL_CERT_FILE variable
// names another bundle) and must name the host among its subject alternative names; a peer that
// fails either never gets a request.
// The handshake advances while GetState is polled; a receive or send that TLS cannot finish
// without the network reports would-block through LastSocketError, as the TCP socket does.
class TlsSocket final : public BaseSocket {
public:
    // host: the name or dotted address the certificate must name.
    TlsSocket(std::unique_ptr<BaseSocket> tcp, const std::string& host);
    ~TlsSocket() override;

    // Pending while the connection or the handshake is under way; StateError, with a debug line
    // saying why, when the handshake or the certificate failed.
    int32_t GetState() override;
    bool Connect(const SocketAddress& address) override { return tcp_->Connect(address); }
    bool Bind(uint16_t port) override { return tcp_->Bind(port); }
    bool Send(const void* data, int32_t length, int32_t& sent) override;
    // A count of 0: the peer has ended the connection, with or without TLS's closing message (the
    // body's announced length tells a cut-off download).
    bool Receive(void* buffer, int32_t length, int32_t& received) override;
    // TLS here runs over a stream: there are no datagrams.
    bool SendTo(const void* data, int32_t length, int32_t& sent, const SocketAddress& to) override;
    bool ReceiveFrom(void* buffer, int32_t length, int32_t& received, SocketAddress& from) override;
    bool SetNonBlocking(uint32_t flags, uint8_t value) override { return tcp_->SetNonBlocking(flags, value); }
    bool Close() override;
    bool IsConnectionless() const override { return false; }
    int Descriptor() const override { return tcp_->Descriptor(); }
    // The rest of a decrypted record that a receive did not take.
    bool HasBufferedData() const override;

private:
    struct SslFree {
        void operator()(SSL* ssl) const;
    };

    // One step of the handshake; false while it still waits for the network or when it failed.
    bool Handshake();
    // True once the handshake is done and nothing has failed since; otherwise sets the error number:
    // that of the failure, or not connected.
    bool Open() const;
    // After a failed TLS call: would-block for the network, else the connection has failed.
    void Failed(int result, const char* operation);

    std::unique_ptr<BaseSocket> tcp_;
    const std::string host_;
    // Reads and writes through tcp_: declared after it, so that it is freed first.
    std::unique_ptr<SSL, SslFree> ssl_;
    bool connected_ = false;
    bool failed_ = false;
    // The error number of the failure, which every call after it gives again.
    int failure_ = 0;
};

} // namespace NexluminaBootStrapper
