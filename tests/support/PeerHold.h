#pragma once

#include "tests/support/HangLimit.h"
#include "tests/support/TemporaryFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// Holds peers of a test (its browser programs, which are shell scripts, and transfers of the
// stand-in) at a point of their run until the test lets each go on, so that what the test does
// meanwhile never races how fast the peer runs.
//
// The hold is a folder. A peer that comes to it makes a named pipe there under a name of its own,
// opens it for reading and writing (so that it never sees the pipe's end), renames it to end in
// ".held" to say that it is held, and then, while the file "holding" is there, reads one byte from
// it: the test's word. The test sees the renames, in the order they came, through inotify; it lets
// a peer go on by writing a byte into its pipe and removing the name. Open removes "holding" first
// and then lets go every peer already held, so that a peer that comes later passes at once and
// none waits for ever, whichever comes first; the destructor opens the hold.
class PeerHold {
public:
    PeerHold() : folder_("peer-hold"), watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch_ < 0 || ::inotify_add_watch(watch_, folder_.Path().c_str(), IN_MOVED_TO) < 0) {
            Close();
            throw std::runtime_error("cannot watch " + folder_.Path().string());
        }
        std::FILE* marker = std::fopen(Marker().c_str(), "w");
        if (marker == nullptr) {
            Close();
            throw std::runtime_error("cannot write " + Marker().string());
        }
        std::fclose(marker);
    }
    ~PeerHold()
    {
        Open();
        Close();
    }
    PeerHold(const PeerHold&) = delete;
    PeerHold& operator=(const PeerHold&) = delete;

    // The folder of the hold, as the stand-in is given it.
    const std::filesystem::path& Folder() const { return folder_.Path(); }

    // The commands of a POSIX shell script at the point where it is to be held (a line of their
    // own). They use the descriptor 9 only while held, and the variable nx_hold.
    std::string ShellStep() const
    {
        const std::string folder = "'" + Folder().string() + "'";
        return "nx_hold=$(mktemp -u " + folder + "/peer-XXXXXX) && mkfifo -m 600 \"$nx_hold\" && "
               "exec 9<>\"$nx_hold\" && mv \"$nx_hold\" \"$nx_hold.held\" 9<&- && "
               "{ [ ! -e " + folder + "/holding ] || read -r nx_hold <&9; }; exec 9<&-\n";
    }

    // The peer's side, for a peer that is a program of the tests' own: it comes to the hold in the
    // folder and gives the pipe that the test's word comes through, or -1 when the hold lets it
    // pass (it is open, or gone).
    static int Arrive(const std::filesystem::path& folder)
    {
        static std::atomic<int> arrivals{0};
        const std::filesystem::path coming =
            folder / ("peer-" + std::to_string(::getpid()) + "-" + std::to_string(arrivals++));
        if (::mkfifo(coming.c_str(), 0600) != 0) {
            return -1;
        }
        const int pipe = ::open(coming.c_str(), O_RDWR | O_CLOEXEC);
        std::filesystem::path held = coming;
        held += ".held";
        if (pipe < 0 || ::rename(coming.c_str(), held.c_str()) != 0 || !std::filesystem::exists(folder / "holding")) {
            if (pipe >= 0) {
                ::close(pipe);
            }
            std::error_code ignored;
            std::filesystem::remove(coming, ignored);
            std::filesystem::remove(held, ignored);
            return -1;
        }
        return pipe;
    }

    // Waits until at least this many peers are held; false when the hang limit passed first.
    bool WaitUntilHeld(int count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (Held() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd wait{watch_, POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        }
        return true;
    }

    // The peers held now: those that came and were not let go, and have not ended meanwhile.
    int Held()
    {
        Refresh();
        return static_cast<int>(held_.size());
    }

    // Lets the peer that came first of those held go on; false when none is held.
    bool ReleaseOne()
    {
        Refresh();
        if (held_.empty()) {
            return false;
        }
        Release(held_.front());
        held_.erase(held_.begin());
        return true;
    }

    // Lets every peer held now go on; later ones are held again. Their number.
    int ReleaseAll()
    {
        Refresh();
        const int released = static_cast<int>(held_.size());
        for (const std::filesystem::path& peer : held_) {
            Release(peer);
        }
        held_.clear();
        return released;
    }

    // Lets every peer held now go on, and every later one pass without being held.
    void Open()
    {
        std::error_code ignored;
        std::filesystem::remove(Marker(), ignored);
        // A peer that looked for the marker before it went has been renamed by now: the folder
        // shows it even where the watch has not told of it yet.
        for (const auto& entry : std::filesystem::directory_iterator(Folder(), ignored)) {
            if (entry.path().extension() == ".held") {
                Release(entry.path());
            }
        }
        held_.clear();
    }

private:
    std::filesystem::path Marker() const { return Folder() / "holding"; }

    void Close()
    {
        if (watch_ >= 0) {
            ::close(watch_);
            watch_ = -1;
        }
    }

    // Takes in the peers that came since the last look, in their order, and leaves out those that
    // ended while held (nothing reads their pipe any more).
    void Refresh()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(watch_, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                const std::filesystem::path name = Folder() / event->name;
                if (event->len > 0 && name.extension() == ".held") {
                    held_.push_back(name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        std::erase_if(held_, [](const std::filesystem::path& peer) {
            const int pipe = ::open(peer.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (pipe < 0) {
                return true;
            }
            ::close(pipe);
            return false;
        });
    }

    static void Release(const std::filesystem::path& peer)
    {
        const int pipe = ::open(peer.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipe >= 0) {
            Word(pipe);
            ::close(pipe);
        }
        std::error_code ignored;
        std::filesystem::remove(peer, ignored);
    }

    // A peer that ends just then leaves the pipe without a reader between the open and the write:
    // the write fails, and the signal that it brings is taken here instead of ending the test.
    static void Word(int pipe)
    {
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
        const char word = '\n';
        if (::write(pipe, &word, 1) < 0 && errno == EPIPE && sigismember(&before, SIGPIPE) == 0) {
            const timespec now{};
            sigtimedwait(&brokenPipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    TemporaryFolder folder_;
    int watch_;
    std::vector<std::filesystem::path> held_;
};

} // namespace NexluminaBootStrapper::Testing
