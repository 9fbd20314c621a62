#pragma once

#include "base/Array.h"
#include "base/Compression.h"
#include "base/Cryptography.h"
#include "base/Exception.h"
#include "json/JsonMember.h"
#include "net/WebMethodCallbacks.h"
#include "net/WebResponse.h"
#include "tests/net/TestConnection.h"

#include <cstdint>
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

// The body of the web service's reply of that text: the two flag bytes, then the text encrypted
// first (with the test connection's key) and compressed second, as the service does.
inline Array<uint8_t> ReplyBody(const std::string& text, bool compressed, bool encrypted)
{
    Array<uint8_t> payload;
    payload.Insert(0, static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    if (encrypted) {
        const std::unique_ptr<Cryptography> cipher =
            CreateCryptography(String(TestConnection::RsaModulusHex), String(TestConnection::RsaPublicExponentHex));
        cipher->SetKeyFromHex(String(TestConnection::AesKeyHex));
        Array<uint8_t> sealed;
        cipher->Encrypt(payload, sealed, Cryptography::AesMode);
        payload = sealed;
    }
    if (compressed) {
        Array<uint8_t> deflated;
        CompressBuffer(payload, deflated);
        payload = deflated;
    }
    const uint8_t flags[] = {static_cast<uint8_t>(compressed ? 1 : 0),
                             static_cast<uint8_t>(encrypted ? Cryptography::AesMode : 0)};
    payload.Insert(0, 2, flags);
    return payload;
}

} // namespace NexluminaBootStrapper::Testing
