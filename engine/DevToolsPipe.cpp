#include "engine/DevToolsPipe.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr std::size_t kMaxMessageBytes = std::size_t(512) << 20;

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

bool DevToolsPipe::ReadAvailable(std::vector<std::string>& messages)
{
    char chunk[1 << 16];
    while (true) {
        const ssize_t count = read(read_, chunk, sizeof chunk);
        if (count > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(count));
            if (buffer_.size() > kMaxMessageBytes) {
                return false;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        const bool open = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        std::size_t start = 0;
        for (std::size_t end = buffer_.find('\0', scanned_); end != std::string::npos;
             end = buffer_.find('\0', start)) {
            messages.emplace_back(buffer_, start, end - start);
            start = end + 1;
        }
        buffer_.erase(0, start);
        scanned_ = buffer_.size();
        return open;
    }
}

bool DevToolsPipe::Write(const std::string& message, const std::function<bool()>& expired)
{
    if (write_ < 0) {
        return false;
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
            return false;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (expired()) {
            return false;
        }
        pollfd wait{write_, POLLOUT, 0};
        poll(&wait, 1, 10);
    }
    return true;
}

void DevToolsPipe::WaitReadable(int milliseconds) const
{
    pollfd wait{read_, POLLIN, 0};
    poll(&wait, 1, milliseconds);
}

} // namespace NexluminaBootStrapper::Engine
