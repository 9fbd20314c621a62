#pragma once

#include "base/Cryptography.h"

#include <openssl/evp.h>

#include <memory>

namespace NexluminaBootStrapper {

template <auto Free>
struct OpenSslDeleter {
    template <class T>
    void operator()(T* object) const
    {
        Free(object);
    }
};

// AES-256-CBC and the raw RSA public-key operation over OpenSSL's EVP interfaces.
class CryptographyOpenSSL : public Cryptography {
public:
    // The modulus and exponent as big-endian hexadecimal numbers.
    CryptographyOpenSSL(const String& modulusHex, const String& exponentHex);

    void SetKey(const String& keyHex, const String& ivHex) override;
    bool DoOperation(int32_t operation, const Array<uint8_t>& input, Array<uint8_t>& output,
                     uint32_t start) override;
    std::unique_ptr<Cryptography> Clone() const override;

private:
    using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, OpenSslDeleter<EVP_CIPHER_CTX_free>>;

    // Without a key of either kind, for a clone to fill.
    explicit CryptographyOpenSSL(uint32_t blockSize) : Cryptography(blockSize) {}

    static bool RunAes(EVP_CIPHER_CTX* context, const Array<uint8_t>& input, uint32_t start, Array<uint8_t>& output);
    bool RsaDecryptBlock(const Array<uint8_t>& input, uint32_t start, Array<uint8_t>& output);

    std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>> publicKey_;
    CipherContext encryptContext_;
    CipherContext decryptContext_;
};

} // namespace NexluminaBootStrapper
