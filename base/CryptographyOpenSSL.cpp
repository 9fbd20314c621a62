/*
 * Implements the cipher primitives with OpenSSL's EVP interface. The constructor turns the modulus
 * and exponent into a public key, and SetKey prepares one AES context for each direction;
 * DoOperation then checks the start and picks the context or the RSA path. AES calls reuse those
 * contexts and change their state, so one object must not run two of them at once, and another
 * thread needs its own Clone. A key that could not be made is held as null, and the operations
 * that need it return false.
 */
#include "base/CryptographyOpenSSL.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <climits>

namespace NexluminaBootStrapper {
namespace {

// Padding adds 1 to 16 bytes, so this is the most by which ciphertext outgrows its plaintext.
constexpr uint32_t aesBlockBytes = 16;

using BigNumber = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>>;

// Returned by value, so the text lives until the end of the DebugLog call that uses it.
struct ErrorText {
    char text[256] = "";
};

// The first queued OpenSSL error as text; the queue is emptied.
ErrorText TakeOpenSslError()
{
    // Without the loaded strings the text would give only numbers for the library and reason.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    ErrorText error;
    ERR_error_string_n(ERR_get_error(), error.text, sizeof error.text);
    ERR_clear_error();
    return error;
}

BigNumber ToBigNumber(const String& hex)
{
    Array<uint8_t> bytes;
    HexStringToBytes(hex, bytes);
    return BigNumber(BN_bin2bn(bytes.Data(), static_cast<int>(bytes.Count()), nullptr));
}

EVP_PKEY* MakePublicKey(const String& modulusHex, const String& exponentHex)
{
    const BigNumber modulus = ToBigNumber(modulusHex);
    const BigNumber exponent = ToBigNumber(exponentHex);
    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!modulus || !exponent || !builder ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
        return nullptr;
    }
    // The builder only refers to the two numbers until this call copies them, so they must still
    // be alive here.
    const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return key;
}

// encrypt is 1 for encryption and 0 for decryption. OpenSSL reads 32 key bytes and 16 IV bytes
// through bare pointers, so the arrays must hold that many.
EVP_CIPHER_CTX* MakeCipherContext(const Array<uint8_t>& key, const Array<uint8_t>& iv, int encrypt)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context != nullptr &&
        EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key.Data(), iv.Data(), encrypt) != 1) {
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }
    return context;
}

// A context of its own in the same state: the key schedule, the mode and the IV to start over from.
EVP_CIPHER_CTX* CopyCipherContext(const EVP_CIPHER_CTX* context)
{
    EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_new();
    if (copy != nullptr && EVP_CIPHER_CTX_copy(copy, context) != 1) {
        EVP_CIPHER_CTX_free(copy);
        return nullptr;
    }
    return copy;
}

// Tells a failed copy from a key that was never set: both sides must be null or both not.
template <class Owner>
bool HeldAlike(const Owner& one, const Owner& other)
{
    return (one == nullptr) == (other == nullptr);
}

} // namespace

// The block size is the modulus length in bytes, rounded up: 256 digits give 128, and so do 255. A
// key that cannot be made is only logged, and AES still works.
CryptographyOpenSSL::CryptographyOpenSSL(const String& modulusHex, const String& exponentHex)
    : Cryptography((modulusHex.Length() + 1) / 2), publicKey_(MakePublicKey(modulusHex, exponentHex))
{
    if (!publicKey_) {
        DebugLog("CryptographyOpenSSL::CryptographyOpenSSL: Unable to create the RSA public key, error code: %s",
                 TakeOpenSslError().text);
    }
}

void CryptographyOpenSSL::SetKey(const String& keyHex, const String& ivHex)
{
    // Dropped before the checks, so a refused key does not leave the old one in use.
    encryptContext_.reset();
    decryptContext_.reset();
    if (keyHex.Length() != KeyDigits || ivHex.Length() != IvDigits) {
        DebugLog("CryptographyOpenSSL::SetKey: The key needs %u and the IV %u hexadecimal digits, given %u and %u; "
                 "no key is set!",
                 KeyDigits, IvDigits, keyHex.Length(), ivHex.Length());
        return;
    }
    Array<uint8_t> key;
    Array<uint8_t> iv;
    HexStringToBytes(keyHex, key);
    HexStringToBytes(ivHex, iv);
    CipherContext encrypt(MakeCipherContext(key, iv, 1));
    CipherContext decrypt(MakeCipherContext(key, iv, 0));
    // Both directions are set or neither, which Clone relies on.
    if (encrypt && decrypt) {
        encryptContext_ = std::move(encrypt);
        decryptContext_ = std::move(decrypt);
    } else {
        DebugLog("CryptographyOpenSSL::SetKey: Unable to create the cipher contexts, error code: %s",
                 TakeOpenSslError().text);
    }
}

bool CryptographyOpenSSL::DoOperation(int32_t operation, const Array<uint8_t>& input, Array<uint8_t>& output,
                                      uint32_t start)
{
    // Empty input fails here for every operation, with the output left as it was.
    if (start >= input.Count()) {
        DebugLog("CryptographyOpenSSL::DoOperation: startFrom is out of bounds!");
        return false;
    }
    switch (operation) {
    case AesEncryptOperation:
        return RunAes(encryptContext_.get(), input, start, output);
    case AesDecryptOperation:
        return RunAes(decryptContext_.get(), input, start, output);
    case RsaDecryptBlockOperation:
        return RsaDecryptBlock(input, start, output);
    default:
        return false;
    }
}

bool CryptographyOpenSSL::RunAes(EVP_CIPHER_CTX* context, const Array<uint8_t>& input, uint32_t start,
                                 Array<uint8_t>& output)
{
    // The output must not be the input, whose count is read after this.
    output.Clear();
    const uint32_t length = input.Count() - start;
    // OpenSSL counts in int, so the length with its padding must stay within INT_MAX.
    if (context == nullptr || length > INT_MAX - aesBlockBytes) {
        return false;
    }
    // 20 bytes encrypt to 32 and 16 also to 32, the latter filling this size exactly.
    output.SetCount(length + aesBlockBytes, 0);
    int updated = 0;
    int finished = 0;
    // Every call starts over from the key and IV that SetKey gave.
    const bool done = EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nullptr, -1) == 1 &&
                      EVP_CipherUpdate(context, output.Data(), &updated, input.Data() + start,
                                       static_cast<int>(length)) == 1 &&
                      EVP_CipherFinal_ex(context, output.Data() + updated, &finished) == 1;
    if (!done) {
        // A wrong key or broken padding: what was decrypted is not the plaintext.
        ERR_clear_error();
        output.Clear();
        return false;
    }
    output.SetCount(static_cast<uint32_t>(updated + finished), 0);
    // Padding makes ciphertext at least one block, so empty output means failure only when
    // encrypting; a block of nothing but padding decrypts to no bytes.
    return EVP_CIPHER_CTX_is_encrypting(context) == 0 || !output.IsEmpty();
}

bool CryptographyOpenSSL::RsaDecryptBlock(const Array<uint8_t>& input, uint32_t start, Array<uint8_t>& output)
{
    output.Clear();
    const uint32_t blockSize = BlockSize();
    // DoOperation has checked that start is below the count, so this cannot wrap.
    if (input.Count() - start < blockSize) {
        DebugLog("CryptographyOpenSSL::RSADecryptBlock: The input holds less than one block!");
        return false;
    }
    if (!publicKey_ || blockSize == 0) {
        DebugLog("CryptographyOpenSSL::RSADecryptBlock: Unable to encrypt data, error code: %s", "no public key");
        return false;
    }
    // Errors queued earlier would otherwise be the ones reported below.
    ERR_clear_error();
    output.SetCount(blockSize, 0);
    // Goes in as the room in the output and comes back as the bytes written.
    std::size_t produced = blockSize;
    const KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey_.get(), nullptr));
    // The raw public-key operation: no padding is checked or removed.
    const bool done = context && EVP_PKEY_verify_recover_init(context.get()) == 1 &&
                      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) == 1 &&
                      EVP_PKEY_verify_recover(context.get(), output.Data(), &produced, input.Data() + start,
                                              blockSize) == 1;
    if (!done) {
        output.Clear();
        DebugLog("CryptographyOpenSSL::RSADecryptBlock: Unable to encrypt data, error code: %s",
                 TakeOpenSslError().text);
        return false;
    }
    output.SetCount(static_cast<uint32_t>(produced), 0);
    return true;
}

std::unique_ptr<Cryptography> CryptographyOpenSSL::Clone() const
{
    // Made from the block size alone; the keys are duplicated below instead of parsed again.
    std::unique_ptr<CryptographyOpenSSL> copy(new CryptographyOpenSSL(BlockSize()));
    // A key of its own rather than a reference to this one: nothing is shared with the thread
    // that the copy goes to.
    if (publicKey_) {
        copy->publicKey_.reset(EVP_PKEY_dup(publicKey_.get()));
    }
    if (encryptContext_ && decryptContext_) {
        copy->encryptContext_.reset(CopyCipherContext(encryptContext_.get()));
        copy->decryptContext_.reset(CopyCipherContext(decryptContext_.get()));
    }
    // A key missing here may be missing in the copy, but one that failed to copy makes the whole
    // clone fail.
    if (!HeldAlike(copy->publicKey_, publicKey_) || !HeldAlike(copy->encryptContext_, encryptContext_) ||
        !HeldAlike(copy->decryptContext_, decryptContext_)) {
        DebugLog("CryptographyOpenSSL::Clone: Unable to copy the keys, error code: %s", TakeOpenSslError().text);
        return nullptr;
    }
    return copy;
}

std::unique_ptr<Cryptography> CreateCryptography(const String& modulusHex, const String& exponentHex)
{
    return std::make_unique<CryptographyOpenSSL>(modulusHex, exponentHex);
}

} // namespace NexluminaBootStrapper
