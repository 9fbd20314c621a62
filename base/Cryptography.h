#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

// The cipher service: raw RSA public-key decryption of whole blocks (data the platform encrypted
// with its private key) and AES-256-CBC with a key and IV that can be replaced at run time.
class Cryptography {
public:
    // Operation codes of DoOperation.
    static constexpr int32_t AesEncryptOperation = 0;
    static constexpr int32_t AesDecryptOperation = 1;
    static constexpr int32_t RsaDecryptBlockOperation = 2;
    // Modes of Encrypt and Decrypt.
    static constexpr int32_t RsaMode = 1;
    static constexpr int32_t AesMode = 2;
    // AES-256 key and CBC IV as hexadecimal text.
    static constexpr uint32_t KeyDigits = 64;
    static constexpr uint32_t IvDigits = 32;

    Cryptography(const Cryptography&) = delete;
    Cryptography& operator=(const Cryptography&) = delete;
    virtual ~Cryptography() = default;

    // Key of 64 and IV of 32 hexadecimal digits; anything else leaves no key set.
    virtual void SetKey(const String& keyHex, const String& ivHex) = 0;
    // One primitive on the input from start; false on any failure.
    virtual bool DoOperation(int32_t operation, const Array<uint8_t>& input, Array<uint8_t>& output,
                             uint32_t start) = 0;
    // A cipher of its own with the same keys, for another thread to use while this one is used
    // here; null when it cannot be made.
    virtual std::unique_ptr<Cryptography> Clone() const = 0;

    // 96 digits: the key, then the IV.
    void SetKeyFromHex(const String& keyAndIvHex);
    bool Encrypt(const Array<uint8_t>& input, Array<uint8_t>& output, int32_t mode);
    bool Decrypt(const Array<uint8_t>& input, Array<uint8_t>& output, int32_t mode);
    // Whole RSA blocks, each carrying a length byte at 1 and its payload from 2; the payloads are
    // concatenated.
    bool DecryptBlocks(const Array<uint8_t>& input, Array<uint8_t>& output);
    // Lower-case hexadecimal ciphertext of the text's narrow bytes; empty on failure.
    String EncryptString(const String& text, int32_t mode);
    // Inverse of EncryptString; empty on failure.
    String DecryptString(const String& hex, int32_t mode);

    uint32_t BlockSize() const { return blockSize_; }

protected:
    explicit Cryptography(uint32_t blockSize) : blockSize_(blockSize) {}

private:
    uint32_t blockSize_;
};

// The OpenSSL implementation with the given RSA public key; the caller owns it.
std::unique_ptr<Cryptography> CreateCryptography(const String& modulusHex, const String& exponentHex);

} // namespace NexluminaBootStrapper
