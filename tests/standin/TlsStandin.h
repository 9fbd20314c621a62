#pragma once

#include "support/TemporaryFolder.h"
#include "tests/standin/StandinProcess.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Standin {

// The stand-in platform with four TLS listeners beside its plain port, each serving the same
// with a certificate of its own. Making one sets SSL_CERT_FILE to a test authority's certificate,
// so that this process trusts that authority as well:
// - Trusted(): the authority's certificate for 127.0.0.1 and localhost;
// - Elsewhere(): the authority's certificate for another name only;
// - Stranger(): a certificate for 127.0.0.1 and localhost from an authority nobody trusts;
// - CommonNameOnly(): the authority's certificate whose common name is localhost, with no
//   alternative names.
class TlsStandin {
public:
    TlsStandin();

    StandinProcess& Process() { return process_; }
    uint16_t Trusted() const { return tlsPorts_.at(0); }
    uint16_t Elsewhere() const { return tlsPorts_.at(1); }
    uint16_t Stranger() const { return tlsPorts_.at(2); }
    uint16_t CommonNameOnly() const { return tlsPorts_.at(3); }
    // "https://<host>:<port>/" followed by the path.
    static std::string Url(std::string_view host, uint16_t port, std::string_view path);

private:
    // Makes the certificates in the folder, trusts the authority and gives the stand-in's arguments.
    static std::vector<std::string> Arguments(const Testing::TemporaryFolder& folder);

    Testing::TemporaryFolder folder_{"standin-tls"};
    StandinProcess process_;
    std::vector<uint16_t> tlsPorts_;
};

} // namespace NexluminaBootStrapper::Standin
