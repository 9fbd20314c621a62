/*
 * Turns the bytes of one pipe into NUL-ended messages and queues messages for another. Next
 * alternates between Frame, which cuts messages out of input_, and read, which refills input_ once
 * Frame has used it up. The state of a begun message outlives each read, so a message may span
 * many chunks or calls. Write appends to outbox_ and Flush drains it from the front, resuming
 * where a partial write stopped.
 */
#include "engine/DevToolsPipe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <utility>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr std::size_t kChunkBytes = std::size_t(64) << 10;

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the program: the signal
// is held back on this thread while writing, and one that the write raised is taken away again.
class SigpipeHold {
public:
    SigpipeHold()
    {
        // Whether SIGPIPE was pending is noted before it is blocked, so the destructor does not
        // take away a signal that was there before this hold.
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;
    ~SigpipeHold()
    {
        if (raised_ && !alreadyPending_) {
            const timespec now{0, 0};
            // The zero timeout takes a pending signal without waiting for one. This has to come
            // before the old mask returns, or the signal would be delivered then.
            while (sigtimedwait(&pipeSignal_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    void Raised() { raised_ = true; }

private:
    sigset_t pipeSignal_;
    sigset_t previous_;
    bool alreadyPending_ = false;
    bool raised_ = false;
};

} // namespace

DevToolsPipe::DevToolsPipe(int readDescriptor, int writeDescriptor, BoundOf boundOf)
    : read_(readDescriptor), write_(writeDescriptor), boundOf_(std::move(boundOf))
{
}

DevToolsPipe::Arrival DevToolsPipe::Next(std::string& message, SkippedMessage& skipped, std::size_t mostBytes)
{
    std::size_t taken = 0;
    while (true) {
        // Framing comes before the closed_ test and the next read, so messages already read are
        // handed out before Closed is reported.
        if (const auto arrival = Frame(message, skipped)) {
            return *arrival;
        }
        if (closed_) {
            return Arrival::Closed;
        }
        if (taken >= mostBytes) {
            return Arrival::Nothing;
        }
        // Frame found no end, so all of input_ has been used and may be overwritten. With
        // mostBytes at 100000, a full first read of 65536 leaves at most 34464 for the second.
        input_.resize(std::min(kChunkBytes, mostBytes - taken));
        framed_ = 0;
        const ssize_t count = read(read_, input_.data(), input_.size());
        input_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        taken += input_.size();
        bytesRead_ += input_.size();
        if (count > 0 || (count < 0 && errno == EINTR)) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Arrival::Nothing;
        }
        // End of file and any other error end here for good: later calls no longer read. An
        // unfinished message is not delivered.
        closed_ = true;
    }
}

std::optional<DevToolsPipe::Arrival> DevToolsPipe::Frame(std::string& message, SkippedMessage& skipped)
{
    const std::string_view data = std::string_view(input_).substr(framed_);
    if (data.empty()) {
        return std::nullopt;
    }
    const std::size_t end = data.find('\0');
    const std::string_view part = data.substr(0, end);
    if (skipping_) {
        skipping_->bytes += part.size();
        KeepTail(skipping_->tail, part);
    } else if (const std::size_t bound = Bound(part); buffer_.size() + part.size() <= bound) {
        buffer_.append(part);
    } else {
        // The head and tail may straddle buffer_ and part: with 100 bytes buffered, the head takes
        // all 100 and up to 28 of part, and the tail starts with the same 100 before KeepTail adds
        // part and trims.
        const std::size_t held = std::min(buffer_.size(), skippedHeadBytes);
        std::string head = buffer_.substr(0, held);
        head.append(part.substr(0, skippedHeadBytes - held));
        std::string tail = buffer_.substr(buffer_.size() - held);
        KeepTail(tail, part);
        skipping_ = SkippedMessage{buffer_.size() + part.size(), std::move(head), std::move(tail), bound};
        // What the message had filled is given back at once.
        std::string().swap(buffer_);
    }
    if (end == std::string_view::npos) {
        framed_ = input_.size();
        return std::nullopt;
    }
    // The NUL is stepped over, and the bound is forgotten because it belonged to the message that
    // ended.
    framed_ += end + 1;
    bound_.reset();
    if (skipping_) {
        skipped = std::move(*skipping_);
        skipping_.reset();
        return Arrival::Skipped;
    }
    message = std::move(buffer_);
    buffer_.clear();
    return Arrival::Message;
}

void DevToolsPipe::KeepTail(std::string& tail, std::string_view part)
{
    if (part.size() >= skippedHeadBytes) {
        tail.assign(part.substr(part.size() - skippedHeadBytes));
        return;
    }
    tail.append(part);
    // Drops the oldest bytes: a tail of 100 and a part of 50 make 150, so 22 go and 128 stay.
    tail.erase(0, tail.size() - std::min(tail.size(), skippedHeadBytes));
}

std::size_t DevToolsPipe::Bound(std::string_view part)
{
    // A judged bound is remembered, so boundOf_ is asked at most once per message. While the head
    // is incomplete nothing is stored, and the next part tries again.
    if (bound_ || !boundOf_) {
        return bound_.value_or(mostMessageBytes);
    }
    std::string head = buffer_.substr(0, skippedHeadBytes);
    head.append(part.substr(0, skippedHeadBytes - head.size()));
    // A message shorter than its head is within any bound.
    if (head.size() < skippedHeadBytes) {
        return mostMessageBytes;
    }
    // The callback can only lower the limit, not raise it above mostMessageBytes.
    bound_ = std::min(boundOf_(head), mostMessageBytes);
    return *bound_;
}

DevToolsPipe::Written DevToolsPipe::Write(const std::string& message)
{
    if (write_ < 0) {
        return Written::Closed;
    }
    // The NUL counts as waiting too: a message of 10 bytes adds 11.
    outbox_.push_back({message + '\0', 0});
    waitingBytes_ += message.size() + 1;
    return Flush();
}

DevToolsPipe::Written DevToolsPipe::Flush()
{
    if (write_ < 0) {
        return Written::Closed;
    }
    SigpipeHold hold;
    while (!outbox_.empty()) {
        Unwritten& next = outbox_.front();
        const ssize_t count = write(write_, next.bytes.data() + next.written, next.bytes.size() - next.written);
        if (count > 0) {
            // A write may take only part of the message; the offset lets the next one continue
            // without repeating or losing bytes.
            next.written += static_cast<std::size_t>(count);
            waitingBytes_ -= static_cast<std::size_t>(count);
            bytesWritten_ += static_cast<std::size_t>(count);
            if (next.written == next.bytes.size()) {
                outbox_.pop_front();
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The front entry keeps its offset, so a later Flush resumes in mid-message.
            return Written::Waiting;
        }
        if (count < 0 && errno == EPIPE) {
            hold.Raised();
        }
        return Written::Closed;
    }
    return Written::Whole;
}

void DevToolsPipe::WaitReadable(int milliseconds) const
{
    // The result is not looked at: data, a closed end, a signal or the timeout may all end the
    // wait, and Next tells which state the pipe is in.
    pollfd wait{read_, POLLIN, 0};
    poll(&wait, 1, milliseconds);
}

} // namespace NexluminaBootStrapper::Engine
