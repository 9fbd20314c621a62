#include "engine/BrowserStderr.h"

#include "base/LoggedPageText.h"
#include "platform/StandardError.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Engine {
namespace {

// The line cut and masked as a page's text is: the browser quotes what pages write.
void WriteLine(std::string_view line, bool cut, std::string_view end)
{
    if (!BrowserStderr::IsBusReport(line)) {
        Os::WriteStandardError((cut ? LoggedPageTextOfStart(line) : LoggedPageText(line)) + std::string(end));
    }
}

} // namespace

BrowserStderr::BrowserStderr(int readEnd, bool passOn) : read_(readEnd), passOn_(passOn)
{
    fcntl(read_, F_SETFL, O_NONBLOCK);
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        stop_[0] = stop_[1] = -1;
    }
    thread_ = std::thread(&BrowserStderr::Run, this);
}

BrowserStderr::~BrowserStderr()
{
    Finish();
    for (const int fd : {stop_[0], read_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void BrowserStderr::Finish()
{
    if (!thread_.joinable()) {
        return;
    }
    // Closing the write end wakes the thread, which takes what is still there and ends.
    if (stop_[1] >= 0) {
        close(stop_[1]);
        stop_[1] = -1;
    }
    thread_.join();
}

bool BrowserStderr::IsBusReport(std::string_view line)
{
    // "[<time>:<LEVEL>:<source path>:<line>] <text>", the source path below a folder "dbus".
    if (!line.starts_with('[')) {
        return false;
    }
    const std::string_view head = line.substr(0, line.find("] "));
    return head.find(":dbus/") != std::string_view::npos || head.find("/dbus/") != std::string_view::npos;
}

bool BrowserStderr::IsNoSandboxReport(std::string_view line)
{
    // No namespace sandbox, or a setuid helper that is missing or cannot be used.
    return line.find("No usable sandbox!") != std::string_view::npos ||
           line.find("The SUID sandbox helper binary") != std::string_view::npos;
}

void BrowserStderr::Run()
{
    bool stopping = false;
    while (true) {
        pollfd waits[2] = {{read_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // Once asked to stop, only what is there already is taken.
        if (!stopping && poll(waits, stop_[0] >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
            continue;
        }
        stopping = stopping || (waits[1].revents & (POLLIN | POLLHUP)) != 0;
        char chunk[4096];
        const ssize_t count = read(read_, chunk, sizeof chunk);
        if (count > 0) {
            Receive(std::string_view(chunk, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        const bool ended = count == 0 || errno != EAGAIN;
        if (ended || stopping) {
            if (!pending_.empty()) {
                Take("");
            }
            return;
        }
    }
}

void BrowserStderr::Receive(std::string_view text)
{
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        Keep(text.substr(0, end));
        Take("\n");
        text.remove_prefix(end + 1);
    }
    Keep(text);
}

void BrowserStderr::Keep(std::string_view part)
{
    // Of a long line only what its masking reads is held: the rest would change nothing but that
    // the line was cut.
    if (pendingCut_) {
        return;
    }
    pending_.append(part);
    const std::size_t kept = LoggedPageTextRead(pending_).size();
    if (kept < pending_.size()) {
        pending_.resize(kept);
        pendingCut_ = true;
    }
}

void BrowserStderr::Take(std::string_view end)
{
    if (IsNoSandboxReport(pending_)) {
        saidNoSandbox_ = true;
    }
    if (passOn_) {
        WriteLine(pending_, pendingCut_, end);
    }
    pending_.clear();
    pendingCut_ = false;
}

} // namespace NexluminaBootStrapper::Engine
