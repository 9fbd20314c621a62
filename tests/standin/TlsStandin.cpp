#include "tests/standin/TlsStandin.h"

#include "support/TestCertificates.h"

#include <cstdlib>

namespace NexluminaBootStrapper::Standin {

TlsStandin::TlsStandin() : process_(Arguments(folder_)), tlsPorts_(process_.TlsPorts())
{
}

std::string TlsStandin::Url(std::string_view host, uint16_t port, std::string_view path)
{
    return "https://" + std::string(host) + ":" + std::to_string(port) + "/" + std::string(path);
}

std::vector<std::string> TlsStandin::Arguments(const Testing::TemporaryFolder& folder)
{
    const Testing::TestCertificateAuthority trusted(folder.Path(), "Trusted-CA");
    const Testing::TestCertificateAuthority stranger(folder.Path(), "Stranger-CA");
    const std::string loopback = "IP:127.0.0.1,DNS:localhost";
    std::vector<std::string> arguments;
    for (const Testing::TestCertificateAuthority::ServerFiles& files :
         {trusted.Server("trusted", loopback), trusted.Server("elsewhere", "DNS:files.example.invalid"),
          stranger.Server("stranger", loopback), trusted.Server("localhost", "")}) {
        arguments.insert(arguments.end(), {"--tls", files.certificate.string(), files.key.string()});
    }
    ::setenv("SSL_CERT_FILE", trusted.Certificate().c_str(), 1);
    return arguments;
}

} // namespace NexluminaBootStrapper::Standin
