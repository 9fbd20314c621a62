#include "engine/DevToolsPipe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Engine {
namespace {

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the program: the signal
// is held back on this thread while writing, and one that the write raised is taken away again.
class SigpipeHold {
public:
    SigpipeHold()
    {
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

DevToolsPipe::DevToolsPipe(int readDescriptor, int writeDescriptor) : read_(readDescriptor), write_(writeDescriptor) {}

bool DevToolsPipe::ReadAvailable(std::vector<std::string>& messages, std::vector<SkippedMessage>& skipped)
{
    char chunk[1 << 16];
    while (true) {
        const ssize_t count = read(read_, chunk, sizeof chunk);
        if (count > 0) {
            Take(std::string_view(chunk, static_cast<std::size_t>(count)), messages, skipped);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void DevToolsPipe::Take(std::string_view data, std::vector<std::string>& messages,
                        std::vector<SkippedMessage>& skipped)
{
    while (!data.empty()) {
        const std::size_t end = data.find('\0');
        const std::string_view part = data.substr(0, end);
        if (skipping_) {
            skipping_->bytes += part.size();
        } else if (buffer_.size() + part.size() <= mostMessageBytes) {
            buffer_.append(part);
        } else {
            const std::size_t held = std::min(buffer_.size(), skippedHeadBytes);
            std::string head = buffer_.substr(0, held);
            head.append(part.substr(0, skippedHeadBytes - held));
            skipping_ = SkippedMessage{buffer_.size() + part.size(), std::move(head)};
            // What the message had filled is given back at once.
            std::string().swap(buffer_);
        }
        if (end == std::string_view::npos) {
            return;
        }
        if (skipping_) {
            skipped.push_back(std::move(*skipping_));
            skipping_.reset();
        } else {
            messages.push_back(std::move(buffer_));
            buffer_.clear();
        }
        data.remove_prefix(end + 1);
    }
}

DevToolsPipe::Written DevToolsPipe::Write(const std::string& message, const std::function<bool()>& expired)
{
    if (write_ < 0) {
        return Written::Closed;
    }
    SigpipeHold hold;
    const std::string framed = message + '\0';
    std::size_t written = 0;
    while (written < framed.size()) {
        const ssize_t count = write(write_, framed.data() + written, framed.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EPIPE) {
            hold.Raised();
            return Written::Closed;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return Written::Closed;
        }
        if (expired()) {
            return Written::Expired;
        }
        pollfd wait{write_, POLLOUT, 0};
        poll(&wait, 1, 10);
    }
    return Written::Whole;
}

void DevToolsPipe::WaitReadable(int milliseconds) const
{
    pollfd wait{read_, POLLIN, 0};
    poll(&wait, 1, milliseconds);
}

} // namespace NexluminaBootStrapper::Engine
