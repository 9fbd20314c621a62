#pragma once

#include "platform/ProcessStarter.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// A certificate authority of a test's own, made with the openssl command in a folder of the
// caller's, that signs server certificates (P-256 keys, valid for two days).
class TestCertificateAuthority {
public:
    struct ServerFiles {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    TestCertificateAuthority(const std::filesystem::path& folder, const std::string& name)
        : folder_(folder), key_(folder / (name + ".key")), certificate_(folder / (name + ".pem"))
    {
        NewKey(key_);
        OpenSsl({"req", "-x509", "-key", key_.string(), "-out", certificate_.string(), "-days", "2", "-subj",
                 "/CN=" + name});
    }

    // The PEM file of the authority's own certificate: a trust bundle of one.
    const std::filesystem::path& Certificate() const { return certificate_; }

    // A server certificate with the common name given and the subject alternative names given
    // ("IP:127.0.0.1,DNS:localhost"); with none, the common name is all that names it.
    ServerFiles Server(const std::string& name, const std::string& altNames) const
    {
        const ServerFiles files{folder_ / (name + ".pem"), folder_ / (name + ".key")};
        NewKey(files.key);
        std::vector<std::string> arguments = {"req", "-x509", "-CA", certificate_.string(), "-CAkey", key_.string(),
                                              "-key", files.key.string(), "-out", files.certificate.string(),
                                              "-days", "2", "-subj", "/CN=" + name, "-addext",
                                              "basicConstraints=critical,CA:FALSE"};
        if (!altNames.empty()) {
            arguments.insert(arguments.end(), {"-addext", "subjectAltName=" + altNames});
        }
        OpenSsl(std::move(arguments));
        return files;
    }

private:
    static void OpenSsl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "openssl");
        const std::optional<Os::CapturedRun> run = Os::CurrentProcessStarter().RunCapturingOutput(arguments);
        if (!run || run->exitCode != 0) {
            throw std::runtime_error("openssl " + arguments[1] + " failed (is the openssl command installed?)");
        }
    }

    static void NewKey(const std::filesystem::path& key)
    {
        OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key.string()});
    }

    std::filesystem::path folder_;
    std::filesystem::path key_;
    std::filesystem::path certificate_;
};

} // namespace NexluminaBootStrapper::Testing
