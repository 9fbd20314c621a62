/*
 * Builds the block, byte and text operations on top of the one virtual primitive, DoOperation.
 * Encrypt and Decrypt choose the operation by mode; the string forms wrap them with conversion
 * between text, bytes and hexadecimal digits. A failure comes back as false, or as an empty string
 * from the string forms.
 */
#include "base/Cryptography.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"

#include <cstring>

namespace NexluminaBootStrapper {
void Cryptography::SetKeyFromHex(const String& keyAndIvHex)
{
    // The IV is everything after the key, so a text of the wrong length is refused by SetKey
    // rather than read as overlapping key and IV.
    SetKey(keyAndIvHex.Left(static_cast<int32_t>(KeyDigits)), keyAndIvHex.Mid(KeyDigits, keyAndIvHex.Length()));
}

bool Cryptography::Encrypt(const Array<uint8_t>& input, Array<uint8_t>& output, int32_t mode)
{
    // Only the AES mode encrypts; any other is refused without touching the output.
    return mode == AesMode && DoOperation(AesEncryptOperation, input, output, 0);
}

bool Cryptography::Decrypt(const Array<uint8_t>& input, Array<uint8_t>& output, int32_t mode)
{
    switch (mode) {
    case RsaMode:
        return DecryptBlocks(input, output);
    case AesMode:
        return DoOperation(AesDecryptOperation, input, output, 0);
    default:
        return false;
    }
}

bool Cryptography::DecryptBlocks(const Array<uint8_t>& input, Array<uint8_t>& output)
{
    output.Clear();
    // Each block needs a length byte at index 1. Empty input passes the test and gives empty
    // output with success.
    if (blockSize_ < 2 || input.Count() % blockSize_ != 0) {
        DebugLog("Cryptography::DecryptBlocks: The input is not a whole number of blocks!");
        return false;
    }
    Array<uint8_t> block;
    for (uint32_t offset = 0; offset < input.Count(); offset += blockSize_) {
        if (!DoOperation(RsaDecryptBlockOperation, input, block, offset)) {
            return false;
        }
        // A 128-byte block can carry at most 126 payload bytes. On a bad block the payloads before
        // it stay in the output.
        if (block.Count() < 2 || block[1] > block.Count() - 2) {
            DebugLog("Cryptography::DecryptBlocks: A block's payload length exceeds the block!");
            return false;
        }
        output.Insert(output.Count(), block, 2, block[1]);
    }
    return true;
}

String Cryptography::EncryptString(const String& text, int32_t mode)
{
    const WideToAnsi narrow(text.CStr());
    Array<uint8_t> plain;
    plain.Insert(0, static_cast<uint32_t>(std::strlen(narrow.Get())), reinterpret_cast<const uint8_t*>(narrow.Get()));
    Array<uint8_t> cipher;
    if (!Encrypt(plain, cipher, mode)) {
        return String();
    }
    return BytesToHexString(cipher.Data(), cipher.Count());
}

String Cryptography::DecryptString(const String& hex, int32_t mode)
{
    Array<uint8_t> cipher;
    HexStringToBytes(hex, cipher);
    Array<uint8_t> plain;
    if (!Decrypt(cipher, plain, mode)) {
        return String();
    }
    // AnsiToWide gets a bare pointer, so the bytes need a terminator.
    plain.Add(0);
    return String(AnsiToWide(reinterpret_cast<const char*>(plain.Data())).Get());
}

} // namespace NexluminaBootStrapper
