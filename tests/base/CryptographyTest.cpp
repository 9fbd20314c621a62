#include "base/Cryptography.h"
#include "base/TextConversion.h"

#include "platform/DebugOutputCapture.h"
#include "support/ByteArrays.h"
#include "tests/base/OpenSslTool.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

using Testing::Bytes;
using Testing::RandomBytes;
using Testing::ToArray;
using Testing::ToBytes;
using LogCapture = Os::DebugOutputCapture;

const std::string keyHex = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const std::string ivHex = "000102030405060708090a0b0c0d0e0f";
const std::string otherKeyHex = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b0c3e8bfb0b1c2d3e";

std::unique_ptr<Cryptography> AesCryptography(const std::string& key = keyHex, const std::string& iv = ivHex)
{
    std::unique_ptr<Cryptography> cryptography = CreateCryptography(String(u""), String(u""));
    cryptography->SetKey(String(key.c_str()), String(iv.c_str()));
    return cryptography;
}

class CryptographyTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tool_ = std::make_unique<OpenSslTool>();
        const std::string key = tool_->Path("key.pem").string();
        tool_->Run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key});
        const std::string modulus = tool_->Run({"rsa", "-in", key, "-noout", "-modulus"});
        modulusHex_ = modulus.substr(modulus.find('=') + 1, 512);
        // "publicExponent: 65537 (0x10001)"
        const std::string text = tool_->Run({"rsa", "-in", key, "-noout", "-text"});
        const std::size_t from = text.find("(0x", text.find("publicExponent")) + 3;
        exponentHex_ = text.substr(from, text.find(')', from) - from);
        if (exponentHex_.size() % 2 == 1) {
            exponentHex_.insert(0, "0");
        }
    }
    static void TearDownTestSuite() { tool_.reset(); }

    static Bytes OpenSslAes(const Bytes& input, const std::vector<std::string>& options,
                            const std::string& key = keyHex)
    {
        tool_->Write("in", input);
        std::vector<std::string> arguments{"enc", "-aes-256-cbc", "-K", key, "-iv", ivHex, "-in",
                                           tool_->Path("in").string(), "-out", tool_->Path("out").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        tool_->Run(arguments);
        return tool_->Read("out");
    }

    // A block of the platform's layout: a zero byte (which keeps it below the modulus), the
    // length byte, the payload, then filler; raised to the private exponent so that the public
    // operation recovers it.
    static Bytes RsaBlock(uint8_t lengthByte, const Bytes& payload)
    {
        Bytes block{0, lengthByte};
        block.insert(block.end(), payload.begin(), payload.end());
        const Bytes filler = RandomBytes(256 - block.size(), lengthByte);
        block.insert(block.end(), filler.begin(), filler.end());
        tool_->Write("block", block);
        tool_->Run({"pkeyutl", "-decrypt", "-inkey", tool_->Path("key.pem").string(), "-pkeyopt",
                    "rsa_padding_mode:none", "-in", tool_->Path("block").string(), "-out",
                    tool_->Path("signed").string()});
        return tool_->Read("signed");
    }

    static std::unique_ptr<Cryptography> RsaCryptography()
    {
        return CreateCryptography(String(modulusHex_.c_str()), String(exponentHex_.c_str()));
    }

    static inline std::unique_ptr<OpenSslTool> tool_;
    static inline std::string modulusHex_;
    static inline std::string exponentHex_;
};

TEST_F(CryptographyTest, AesMatchesOpenSslBothWays)
{
    for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        SCOPED_TRACE(length);
        const Bytes plain = RandomBytes(length, static_cast<uint32_t>(length));
        const Bytes expected = OpenSslAes(plain, {});
        const std::unique_ptr<Cryptography> cryptography = AesCryptography();

        Array<uint8_t> cipher;
        const bool encrypted = cryptography->Encrypt(ToArray(plain), cipher, Cryptography::AesMode);
        if (length == 0) {
            // An empty input is refused before it reaches the cipher.
            EXPECT_FALSE(encrypted);
        } else {
            ASSERT_TRUE(encrypted);
            EXPECT_EQ(ToBytes(cipher), expected);
            EXPECT_EQ(OpenSslAes(ToBytes(cipher), {"-d"}), plain);
        }

        Array<uint8_t> decrypted;
        ASSERT_TRUE(cryptography->Decrypt(ToArray(expected), decrypted, Cryptography::AesMode));
        EXPECT_EQ(ToBytes(decrypted), plain);
    }
}

TEST_F(CryptographyTest, EveryAesCallStartsOverFromTheIv)
{
    const std::unique_ptr<Cryptography> cryptography = AesCryptography();
    const Array<uint8_t> plain = ToArray(RandomBytes(40, 7));
    Array<uint8_t> first;
    Array<uint8_t> second;
    ASSERT_TRUE(cryptography->Encrypt(plain, first, Cryptography::AesMode));
    ASSERT_TRUE(cryptography->Encrypt(plain, second, Cryptography::AesMode));
    EXPECT_EQ(ToBytes(first), ToBytes(second));

    // A failed decryption leaves nothing behind for the next one.
    Array<uint8_t> broken(first);
    broken.RemoveLast();
    Array<uint8_t> decrypted;
    EXPECT_FALSE(cryptography->Decrypt(broken, decrypted, Cryptography::AesMode));
    ASSERT_TRUE(cryptography->Decrypt(first, decrypted, Cryptography::AesMode));
    EXPECT_EQ(ToBytes(decrypted), ToBytes(plain));
}

TEST_F(CryptographyTest, AesEncryptsFromTheStartOffset)
{
    const std::unique_ptr<Cryptography> cryptography = AesCryptography();
    const Bytes plain = RandomBytes(20, 3);
    Array<uint8_t> cipher;
    ASSERT_TRUE(cryptography->DoOperation(Cryptography::AesEncryptOperation, ToArray(plain), cipher, 5));
    EXPECT_EQ(ToBytes(cipher), OpenSslAes(Bytes(plain.begin() + 5, plain.end()), {}));

    const LogCapture log;
    EXPECT_FALSE(cryptography->DoOperation(Cryptography::AesEncryptOperation, ToArray(plain), cipher, 20));
    EXPECT_NE(log.Text().find("CryptographyOpenSSL::DoOperation: startFrom is out of bounds!"), std::string::npos);
    EXPECT_FALSE(cryptography->DoOperation(7, ToArray(plain), cipher, 0));
}

TEST_F(CryptographyTest, FailedAesDecryptionReportsFalse)
{
    const Bytes good = OpenSslAes(RandomBytes(1000, 1), {});
    // Final blocks whose padding is malformed, encrypted without padding of their own.
    Bytes zeroPad = RandomBytes(32, 2);
    zeroPad.back() = 0x00;
    Bytes tooLongPad = RandomBytes(32, 3);
    tooLongPad.back() = 0x11;
    Bytes inconsistentPad = RandomBytes(32, 4);
    inconsistentPad[29] = 0x03;
    inconsistentPad[30] = 0x02;
    inconsistentPad[31] = 0x03;
    const struct {
        const char* name;
        Bytes cipher;
        std::string key;
    } cases[] = {
        {"wrong key", good, otherKeyHex},
        {"zero padding byte", OpenSslAes(zeroPad, {"-nopad"}), keyHex},
        {"padding longer than a block", OpenSslAes(tooLongPad, {"-nopad"}), keyHex},
        {"inconsistent padding", OpenSslAes(inconsistentPad, {"-nopad"}), keyHex},
        {"not whole blocks", Bytes(good.begin(), good.end() - 1), keyHex},
    };
    const LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Cryptography> cryptography = AesCryptography(c.key);
        Array<uint8_t> output;
        EXPECT_FALSE(cryptography->Decrypt(ToArray(c.cipher), output, Cryptography::AesMode));
        EXPECT_TRUE(output.IsEmpty());
        EXPECT_TRUE(cryptography->DecryptString(String(u"00ff"), Cryptography::AesMode).IsEmpty());
    }
    EXPECT_EQ(log.Text().find(keyHex), std::string::npos);
    EXPECT_EQ(log.Text().find(otherKeyHex), std::string::npos);
}

TEST_F(CryptographyTest, SetKeyTwiceUsesTheSecondKey)
{
    const std::unique_ptr<Cryptography> cryptography = AesCryptography();
    cryptography->SetKey(String(otherKeyHex.c_str()), String(ivHex.c_str()));
    const Bytes plain = RandomBytes(33, 5);
    Array<uint8_t> cipher;
    ASSERT_TRUE(cryptography->Encrypt(ToArray(plain), cipher, Cryptography::AesMode));
    EXPECT_EQ(ToBytes(cipher), OpenSslAes(plain, {}, otherKeyHex));

    const std::unique_ptr<Cryptography> joined = CreateCryptography(String(u""), String(u""));
    joined->SetKeyFromHex(String((otherKeyHex + ivHex).c_str()));
    Array<uint8_t> joinedCipher;
    ASSERT_TRUE(joined->Encrypt(ToArray(plain), joinedCipher, Cryptography::AesMode));
    EXPECT_EQ(ToBytes(joinedCipher), ToBytes(cipher));
}

TEST_F(CryptographyTest, WithoutAValidKeyAesFails)
{
    const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const struct {
        const char* name;
        std::string key;
        std::string iv;
    } refused[] = {
        {"short key", keyHex.substr(0, 63), ivHex},
        {"long key", keyHex + "a", ivHex},
        {"short IV", keyHex, ivHex.substr(0, 31)},
        {"long IV", keyHex, ivHex + "a"},
        {"both empty", "", ""},
        {"key and IV swapped", ivHex, keyHex},
    };
    const Array<uint8_t> plain = ToArray(RandomBytes(16, 6));
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Cryptography> cryptography = AesCryptography();
        const LogCapture log;
        cryptography->SetKey(String(c.key.c_str()), String(c.iv.c_str()));
        Array<uint8_t> output;
        EXPECT_FALSE(cryptography->Encrypt(plain, output, Cryptography::AesMode));
        EXPECT_FALSE(cryptography->Decrypt(plain, output, Cryptography::AesMode));
        EXPECT_NE(log.Text().find("CryptographyOpenSSL::SetKey"), std::string::npos);
        if (!c.key.empty()) {
            EXPECT_EQ(log.Text().find(c.key), std::string::npos);
        }
    }
    for (const std::size_t length : {0u, 80u, 95u, 97u}) {
        SCOPED_TRACE(length);
        const std::unique_ptr<Cryptography> cryptography = AesCryptography();
        cryptography->SetKeyFromHex(String(digits.substr(0, length).c_str()));
        Array<uint8_t> output;
        EXPECT_FALSE(cryptography->Encrypt(plain, output, Cryptography::AesMode));
    }
    const std::unique_ptr<Cryptography> neverKeyed = CreateCryptography(String(u""), String(u""));
    Array<uint8_t> output;
    EXPECT_FALSE(neverKeyed->Encrypt(plain, output, Cryptography::AesMode));
    EXPECT_FALSE(neverKeyed->Decrypt(plain, output, Cryptography::AesMode));
    EXPECT_TRUE(neverKeyed->EncryptString(String(u"abc"), Cryptography::AesMode).IsEmpty());
}

// A clone holds keys of its own: it works as the original did when it was made, whatever is
// done to the original afterwards (a new key, or its end), and the original is untouched by it.
TEST_F(CryptographyTest, AClonedCipherKeepsTheKeysItWasMadeWith)
{
    const Bytes plain = RandomBytes(100, 8);
    const Bytes cipher = OpenSslAes(plain, {});
    const Bytes otherCipher = OpenSslAes(plain, {}, otherKeyHex);
    const Bytes hello{'h', 'e', 'l', 'l', 'o'};
    const Bytes block = RsaBlock(5, hello);

    std::unique_ptr<Cryptography> original = RsaCryptography();
    original->SetKey(String(keyHex.c_str()), String(ivHex.c_str()));
    const std::unique_ptr<Cryptography> clone = original->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->BlockSize(), original->BlockSize());
    Array<uint8_t> sealed;
    ASSERT_TRUE(clone->Encrypt(ToArray(plain), sealed, Cryptography::AesMode));
    EXPECT_EQ(ToBytes(sealed), cipher);

    original->SetKey(String(otherKeyHex.c_str()), String(ivHex.c_str()));
    const std::unique_ptr<Cryptography> secondClone = original->Clone();
    ASSERT_NE(secondClone, nullptr);
    secondClone->SetKey(String(u""), String(u""));
    Array<uint8_t> output;
    ASSERT_TRUE(original->Decrypt(ToArray(otherCipher), output, Cryptography::AesMode));
    EXPECT_EQ(ToBytes(output), plain);
    original.reset();

    ASSERT_TRUE(clone->Decrypt(ToArray(cipher), output, Cryptography::AesMode));
    EXPECT_EQ(ToBytes(output), plain);
    EXPECT_FALSE(clone->Decrypt(ToArray(otherCipher), output, Cryptography::AesMode));
    ASSERT_TRUE(clone->Decrypt(ToArray(block), output, Cryptography::RsaMode));
    EXPECT_EQ(ToBytes(output), hello);
    ASSERT_TRUE(secondClone->Decrypt(ToArray(block), output, Cryptography::RsaMode));
    EXPECT_EQ(ToBytes(output), hello);
    EXPECT_FALSE(secondClone->Decrypt(ToArray(otherCipher), output, Cryptography::AesMode));
}

// A cipher without keys clones as one without keys, which refuses what its original refuses.
TEST_F(CryptographyTest, AKeylessCipherClonesKeyless)
{
    const LogCapture log;
    const std::unique_ptr<Cryptography> clone = CreateCryptography(String(u""), String(u""))->Clone();
    ASSERT_NE(clone, nullptr);
    Array<uint8_t> output;
    EXPECT_FALSE(clone->Decrypt(ToArray(OpenSslAes(RandomBytes(16, 9), {})), output, Cryptography::AesMode));
    EXPECT_FALSE(clone->Decrypt(ToArray(RsaBlock(0, {})), output, Cryptography::RsaMode));
    EXPECT_EQ(log.Text().find("Clone"), std::string::npos);
}

TEST_F(CryptographyTest, StringsRoundTripAsLowerCaseHex)
{
    const std::unique_ptr<Cryptography> cryptography = AesCryptography();
    const String hex = cryptography->EncryptString(String(u"abc"), Cryptography::AesMode);
    ASSERT_EQ(hex.Length(), 32u);
    const Bytes expected = OpenSslAes(Bytes{'a', 'b', 'c'}, {});
    EXPECT_EQ(hex.View(), BytesToHexString(expected.data(), 16).View());
    EXPECT_EQ(hex.View(), hex.ToLower().View());
    EXPECT_EQ(cryptography->EncryptString(String(u"abc"), Cryptography::AesMode).View(), hex.View());
    EXPECT_EQ(cryptography->DecryptString(hex, Cryptography::AesMode).View(), u"abc");

    const String accented(u"h\u00e9\u20ac|1");
    EXPECT_EQ(cryptography->DecryptString(cryptography->EncryptString(accented, Cryptography::AesMode),
                                          Cryptography::AesMode).View(),
              accented.View());
    EXPECT_TRUE(cryptography->EncryptString(String(u""), Cryptography::AesMode).IsEmpty());
    EXPECT_TRUE(cryptography->EncryptString(String(u"abc"), Cryptography::RsaMode).IsEmpty());
}

TEST_F(CryptographyTest, RsaBlocksRecoverTheirPayloads)
{
    const std::unique_ptr<Cryptography> cryptography = RsaCryptography();
    EXPECT_EQ(cryptography->BlockSize(), 256u);
    const Bytes full = RandomBytes(254, 11);
    const Bytes hello{'h', 'e', 'l', 'l', 'o'};
    Bytes input = RsaBlock(254, full);
    const Bytes empty = RsaBlock(0, {});
    const Bytes last = RsaBlock(5, hello);
    input.insert(input.end(), empty.begin(), empty.end());
    input.insert(input.end(), last.begin(), last.end());

    Array<uint8_t> output;
    ASSERT_TRUE(cryptography->Decrypt(ToArray(input), output, Cryptography::RsaMode));
    Bytes expected = full;
    expected.insert(expected.end(), hello.begin(), hello.end());
    EXPECT_EQ(ToBytes(output), expected);

    ASSERT_TRUE(cryptography->DecryptBlocks(ToArray(empty), output));
    EXPECT_TRUE(output.IsEmpty());
    EXPECT_EQ(cryptography->DecryptString(BytesToHexString(last.data(), 256), Cryptography::RsaMode).View(), u"hello");

    Array<uint8_t> none;
    EXPECT_FALSE(cryptography->Encrypt(ToArray(hello), none, Cryptography::RsaMode));
    EXPECT_FALSE(cryptography->Decrypt(ToArray(input), none, 3));
}

TEST_F(CryptographyTest, MalformedRsaInputIsRefused)
{
    const std::unique_ptr<Cryptography> cryptography = RsaCryptography();
    const Bytes block = RsaBlock(3, {'a', 'b', 'c'});
    Bytes twoBlocks = block;
    twoBlocks.insert(twoBlocks.end(), block.begin(), block.end());
    Bytes overlongSecond = block;
    const Bytes overlong = RsaBlock(255, {});
    overlongSecond.insert(overlongSecond.end(), overlong.begin(), overlong.end());
    const struct {
        const char* name;
        Bytes input;
        const char* logged;
    } cases[] = {
        {"one byte short", Bytes(block.begin(), block.end() - 1), "not a whole number of blocks"},
        {"one byte over", Bytes(twoBlocks.begin(), twoBlocks.begin() + 257), "not a whole number of blocks"},
        {"a block and a half", Bytes(twoBlocks.begin(), twoBlocks.begin() + 384), "not a whole number of blocks"},
        {"length byte beyond the block", overlongSecond, "payload length exceeds the block"},
        {"block above the modulus", Bytes(256, 0xFF),
         "CryptographyOpenSSL::RSADecryptBlock: Unable to encrypt data, error code: error:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogCapture log;
        Array<uint8_t> output;
        EXPECT_FALSE(cryptography->DecryptBlocks(ToArray(c.input), output));
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }

    // A block read on its own must lie wholly inside the input.
    const LogCapture log;
    Array<uint8_t> output;
    EXPECT_TRUE(cryptography->DoOperation(Cryptography::RsaDecryptBlockOperation, ToArray(twoBlocks), output, 256));
    EXPECT_FALSE(cryptography->DoOperation(Cryptography::RsaDecryptBlockOperation, ToArray(twoBlocks), output, 257));
    EXPECT_NE(log.Text().find("less than one block"), std::string::npos);

    const std::unique_ptr<Cryptography> keyless = CreateCryptography(String(u""), String(u""));
    EXPECT_FALSE(keyless->DecryptBlocks(ToArray(block), output));
}

} // namespace
