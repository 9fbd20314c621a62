#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Testing {

// Counts the passes over a file's content, whoever makes them: each opening of the file that
// reads from it, as the kernel reports them. Watches the file that the path names when the count
// begins; a file renamed over the path later is another file.
class FileReads {
public:
    explicit FileReads(const std::filesystem::path& path) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch_ < 0 || ::inotify_add_watch(watch_, path.c_str(), IN_OPEN | IN_ACCESS) < 0) {
            throw std::runtime_error("cannot watch " + path.string() + ": " + std::strerror(errno));
        }
    }
    ~FileReads() { ::close(watch_); }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    // The passes so far: openings followed by a read before the next opening. The reads of one
    // opening are never counted apart, however many there are.
    int Count()
    {
        alignas(inotify_event) std::array<char, 4096> buffer;
        for (ssize_t length; (length = ::read(watch_, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if ((event->mask & IN_OPEN) != 0) {
                    readSinceOpen_ = false;
                } else if ((event->mask & IN_ACCESS) != 0 && !readSinceOpen_) {
                    readSinceOpen_ = true;
                    ++passes_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return passes_;
    }

private:
    int watch_;
    int passes_ = 0;
    bool readSinceOpen_ = false;
};

} // namespace NexluminaBootStrapper::Testing
