#pragma once

#include "base/Cryptography.h"
#include "tests/net/TestConnection.h"

#include <pthread.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace NexluminaBootStrapper::Testing {

// Where a watched cipher and its clones have run their operations: by a clone or by the cipher
// itself, and on which thread (by its name).
class CipherUses {
public:
    using Use = std::pair<bool, std::string>;

    void Note(bool byClone)
    {
        // Once per thread, which is named before it works.
        thread_local const std::string thread = ThisThreadName();
        const std::lock_guard hold(lock_);
        uses_.emplace(byClone, thread);
    }
    std::set<Use> Taken() const
    {
        const std::lock_guard hold(lock_);
        return uses_;
    }

    static std::string ThisThreadName()
    {
        char name[16] = "";
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        return name;
    }

private:
    mutable std::mutex lock_;
    std::set<Use> uses_;
};

// The connection's cipher, watched: it and its clones note each operation. One that may not be
// cloned stands for a cipher of which no copy can be made.
class WatchedCipher : public Cryptography {
public:
    WatchedCipher(std::unique_ptr<Cryptography> cipher, CipherUses& uses, bool cloneable, bool isClone = false)
        : Cryptography(cipher->BlockSize()), cipher_(std::move(cipher)), uses_(uses), cloneable_(cloneable),
          isClone_(isClone)
    {
    }

    void SetKey(const String& keyHex, const String& ivHex) override { cipher_->SetKey(keyHex, ivHex); }
    bool DoOperation(int32_t operation, const Array<uint8_t>& input, Array<uint8_t>& output,
                     uint32_t start) override
    {
        uses_.Note(isClone_);
        return cipher_->DoOperation(operation, input, output, start);
    }
    std::unique_ptr<Cryptography> Clone() const override
    {
        std::unique_ptr<Cryptography> copy = cloneable_ ? cipher_->Clone() : nullptr;
        if (copy == nullptr) {
            return nullptr;
        }
        return std::make_unique<WatchedCipher>(std::move(copy), uses_, cloneable_, true);
    }

private:
    std::unique_ptr<Cryptography> cipher_;
    CipherUses& uses_;
    const bool cloneable_;
    const bool isClone_;
};

// The test connection with a watched cipher of the same keys, keyed as a registration keys it.
class CipherWatchedConnection : public TestConnection {
public:
    CipherWatchedConnection(const String& baseUrl, bool cloneable)
        : TestConnection(baseUrl),
          cipher_(CreateCryptography(String(RsaModulusHex), String(RsaPublicExponentHex)), uses_, cloneable)
    {
        RegisterListener();
        cipher_.SetKeyFromHex(String(AesKeyHex));
    }

    Cryptography& GetCryptography() override { return cipher_; }
    const CipherUses& Uses() const { return uses_; }

private:
    CipherUses uses_;
    WatchedCipher cipher_;
};

} // namespace NexluminaBootStrapper::Testing
