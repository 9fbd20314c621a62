#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace NexluminaBootStrapper {

class Cryptography;
class ReplyReader;
class WebClient;
class WebResponse;

// The reading of one finished attempt's reply, in steps: the client's result taken (and the
// client deleted), the flag bytes undone (inflated first, decrypted second) and the JSON parsed.
// The steps whose cost grows with the reply run on a reply reader when the polling thread has
// one. Only the polling thread uses the connection's cipher: the reader decrypts with a copy of
// it that the polling thread makes for the reading. A small reply that is not compressed is read
// on the polling thread whole.
class ReplyReading : public std::enable_shared_from_this<ReplyReading> {
public:
    // A reply of at most this many bytes reads in well under a millisecond, whatever its shape.
    static constexpr uint32_t InlineBytes = 16 * 1024;
    // A public-key operation for each block makes RSA blocks cost many times what AES costs a
    // byte: a tick decrypts no more than this many bytes of them itself.
    static constexpr uint32_t InlineRsaBytes = InlineBytes / 32;

    explicit ReplyReading(std::unique_ptr<WebClient> client);
    ReplyReading(const ReplyReading&) = delete;
    ReplyReading& operator=(const ReplyReading&) = delete;
    ~ReplyReading();

    // On the polling thread: runs the steps that belong there, and hands the rest to the reader
    // (or runs them too, without one); true once the reply has been read.
    bool Advance(Cryptography& cryptography, ReplyReader* reader);
    // On the reader's thread: the steps up to the end, or up to a decryption without a cipher
    // of its own.
    void RunOnReader();
    // The reply, once Advance has returned true.
    std::unique_ptr<WebResponse> TakeResponse();

private:
    enum class Step { Take, Inflate, Decrypt, Parse, Done };

    // The step costs time in the reply's length (or, inflating, in more than it).
    bool IsCostly() const;
    // Makes the copy of the cipher that a decryption ahead needs on the reader; false when the
    // decryption is the step to hand over and there is no copy.
    bool TakeCipherAlong(const Cryptography& cryptography);
    // Any step but the decryption.
    void RunStep();
    void Take();
    void Inflate();
    void Decrypt(Cryptography& cryptography);
    void Parse();
    void Finish(std::unique_ptr<WebResponse> response);

    Step step_ = Step::Take;
    std::unique_ptr<WebClient> client_;
    // The reply's bytes once the flags are off; an optional, so that each step's output can take
    // the place of its input without a copy.
    std::optional<Array<uint8_t>> body_;
    String url_;
    // Known once the reply is taken.
    uint8_t encryption_ = 0;
    // The copy of the connection's cipher that the reader decrypts with; dropped once it has.
    std::unique_ptr<Cryptography> cipher_;
    std::unique_ptr<WebResponse> response_;
    // Set while the reader holds the steps; clearing it is the reader's last touch of them.
    std::atomic<bool> onReader_{false};
};

} // namespace NexluminaBootStrapper
