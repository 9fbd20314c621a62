#pragma once

#include "base/Array.h"
#include "base/Compression.h"
#include "base/Cryptography.h"
#include "base/Exception.h"
#include "json/JsonMember.h"
#include "net/WebMethodCallbacks.h"
#include "net/WebResponse.h"
#include "tests/net/TestConnection.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace NexluminaBootStrapper::Testing {

// The success callback of a web method with a result: the "Result" member.
using ResultSuccess = void (*)(const JsonMember& result, void* userData);

// A result handler of the form the proxies write: "Result" to onSuccess, failures to onError.
inline void ResultHandler(WebResponse* reply, void* callbacks)
{
    const auto record = TakeWebMethodCallbacks<ResultSuccess>(callbacks);
    MethodCallException error;
    if (ReadWebMethodReply(*reply, error)) {
        record->onError(&error, record->userData);
        return;
    }
    record->onSuccess(*reply->FindMember(u"Result"), record->userData);
}

// The text in RSA blocks of the test key as the platform seals them with its private half: a zero
// byte (which keeps the block below the modulus), the payload's length, the payload and zero
// filler, raised to the private exponent, which is the public operation with that exponent. A
// payload that repeats is sealed once, so that a long reply of repeated elements seals fast.
inline Array<uint8_t> RsaBlocks(const Array<uint8_t>& plain)
{
    const std::unique_ptr<Cryptography> privateHalf =
        CreateCryptography(String(TestConnection::RsaModulusHex), String(TestConnection::RsaPrivateExponentHex));
    const uint32_t blockSize = privateHalf->BlockSize();
    // Of the room for a payload, a multiple of the 8 bytes of the tests' repeated elements.
    const uint32_t payloadBytes = (blockSize - 2) / 8 * 8;
    std::map<std::string, Array<uint8_t>> sealed;
    Array<uint8_t> blocks;
    for (uint32_t offset = 0; offset < plain.Count(); offset += payloadBytes) {
        const uint32_t length = std::min(payloadBytes, plain.Count() - offset);
        const uint8_t* const from = plain.begin() + offset;
        const auto [at, isNew] = sealed.try_emplace(std::string(from, from + length));
        if (isNew) {
            Array<uint8_t> block;
            block.SetCount(blockSize, 0);
            block[1] = static_cast<uint8_t>(length);
            std::copy(at->first.begin(), at->first.end(), block.begin() + 2);
            if (!privateHalf->DoOperation(Cryptography::RsaDecryptBlockOperation, block, at->second, 0) ||
                at->second.Count() != blockSize) {
                throw RunTimeException(String(u"The test key did not seal a block"));
            }
        }
        blocks.Insert(blocks.Count(), at->second, 0, blockSize);
    }
    return blocks;
}

// The text encrypted in the mode (0 for none) with the test connection's keys.
inline Array<uint8_t> Sealed(const std::string& text, int32_t encryption)
{
    Array<uint8_t> payload;
    payload.Insert(0, static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    if (encryption == Cryptography::RsaMode) {
        return RsaBlocks(payload);
    }
    if (encryption == Cryptography::AesMode) {
        const std::unique_ptr<Cryptography> cipher =
            CreateCryptography(String(TestConnection::RsaModulusHex), String(TestConnection::RsaPublicExponentHex));
        cipher->SetKeyFromHex(String(TestConnection::AesKeyHex));
        Array<uint8_t> sealed;
        cipher->Encrypt(payload, sealed, Cryptography::AesMode);
        return sealed;
    }
    return payload;
}

// The body of the web service's reply of that payload (encrypted in that mode, or 0): the two
// flag bytes, then the payload, compressed as the service does after it encrypts.
inline Array<uint8_t> FlaggedBody(Array<uint8_t> payload, bool compressed, int32_t encryption)
{
    if (compressed) {
        Array<uint8_t> deflated;
        CompressBuffer(payload, deflated);
        payload = deflated;
    }
    const uint8_t flags[] = {static_cast<uint8_t>(compressed ? 1 : 0), static_cast<uint8_t>(encryption)};
    payload.Insert(0, 2, flags);
    return payload;
}

// The body of the web service's reply of that text, encrypted in that mode (or 0).
inline Array<uint8_t> ReplyBody(const std::string& text, bool compressed, int32_t encryption)
{
    return FlaggedBody(Sealed(text, encryption), compressed, encryption);
}

} // namespace NexluminaBootStrapper::Testing
