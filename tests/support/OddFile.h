#pragma once

#include "support/TemporaryFolder.h"
#include "tests/support/HangLimit.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// Something other than a regular file, made at a path by a test; it stays when the object goes.
// A named pipe's opener that waits for the other end, and so would wait for ever, is let go once
// the hang limit has passed (the pipe is opened and closed again and again, and a write to it no
// longer ends the process), so that a test of code that waits there ends, and fails. A link leads
// into a folder of its own outside, to a file there, to nothing, or to a folder there that holds a
// file named as the download of "Map.dat" is, which a removal of leftovers through the link would
// take.
class OddFile {
public:
    enum class Kind { NamedPipe, Folder, Socket, LinkToFile, LinkToNothing, LinkToFolder };

    OddFile(const std::filesystem::path& path, Kind kind) : path_(path), kind_(kind)
    {
        std::filesystem::create_directories(path.parent_path());
        switch (kind) {
        case Kind::LinkToFile:
        case Kind::LinkToNothing:
        case Kind::LinkToFolder:
            MakeLink();
            break;
        case Kind::NamedPipe:
            if (::mkfifo(path.c_str(), 0600) != 0) {
                throw std::runtime_error("mkfifo failed for " + path.string());
            }
            breaker_ = std::thread([this] { LetWaitersGo(); });
            break;
        case Kind::Folder:
            std::filesystem::create_directory(path);
            break;
        case Kind::Socket:
            MakeSocket();
            break;
        }
    }
    ~OddFile()
    {
        {
            const std::lock_guard hold(lock_);
            ended_ = true;
        }
        changed_.notify_all();
        if (breaker_.joinable()) {
            breaker_.join();
        }
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    OddFile(const OddFile&) = delete;
    OddFile& operator=(const OddFile&) = delete;

    // Still at its path, and still of its kind.
    bool IsThere() const
    {
        struct stat status {};
        if (::lstat(path_.c_str(), &status) != 0) {
            return false;
        }
        switch (kind_) {
        case Kind::LinkToFile:
        case Kind::LinkToNothing:
        case Kind::LinkToFolder: {
            std::error_code error;
            return S_ISLNK(status.st_mode) && std::filesystem::read_symlink(path_, error) == target_;
        }
        case Kind::NamedPipe:
            return S_ISFIFO(status.st_mode);
        case Kind::Folder:
            return S_ISDIR(status.st_mode);
        case Kind::Socket:
            return S_ISSOCK(status.st_mode);
        }
        return false;
    }
    // The hang limit passed while the pipe was there: whatever waited on it had to be let go.
    bool HadToLetGo() const { return lettingGo_.load(); }
    // Nothing was written, made or removed where a link leads: its folder outside holds only the
    // file or folder it had, with its content and mode, or nothing. True for the other kinds.
    bool LeftOutsideAlone() const
    {
        if (!outside_) {
            return true;
        }
        std::error_code error;
        const auto entries = std::distance(std::filesystem::directory_iterator(outside_->Path(), error),
                                           std::filesystem::directory_iterator());
        if (kind_ == Kind::LinkToNothing) {
            return !error && entries == 0;
        }
        if (kind_ == Kind::LinkToFolder) {
            const auto held = std::distance(std::filesystem::directory_iterator(target_, error),
                                            std::filesystem::directory_iterator());
            return !error && entries == 1 && held == 1 && HoldsWhatItHeld(target_ / folderFileName);
        }
        return !error && entries == 1 && HoldsWhatItHeld(target_);
    }

private:
    static constexpr const char* outsideContent = "outside the install folder";
    static constexpr const char* folderFileName = "Map.dat.DOWNLOAD";
    static constexpr std::filesystem::perms outsidePermissions = std::filesystem::perms(0644);

    static bool HoldsWhatItHeld(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::error_code error;
        return content == outsideContent && std::filesystem::status(path, error).permissions() == outsidePermissions;
    }

    static void PutOutsideFile(const std::filesystem::path& path)
    {
        std::ofstream(path, std::ios::binary) << outsideContent;
        std::filesystem::permissions(path, outsidePermissions);
    }

    void MakeLink()
    {
        outside_ = std::make_unique<TemporaryFolder>("outside");
        target_ = outside_->Path() / "target";
        if (kind_ == Kind::LinkToFile) {
            PutOutsideFile(target_);
        } else if (kind_ == Kind::LinkToFolder) {
            std::filesystem::create_directory(target_);
            PutOutsideFile(target_ / folderFileName);
        }
        std::filesystem::create_symlink(target_, path_);
    }

    void LetWaitersGo()
    {
        std::unique_lock hold(lock_);
        if (changed_.wait_for(hold, hangLimit, [&] { return ended_; })) {
            return;
        }
        lettingGo_ = true;
        std::signal(SIGPIPE, SIG_IGN);
        while (!changed_.wait_for(hold, std::chrono::milliseconds(10), [&] { return ended_; })) {
            // Both ends at once: a reader or a writer that waits in open goes on.
            const int both = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (both >= 0) {
                ::close(both);
            }
        }
    }
    void MakeSocket()
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string text = path_.string();
        if (text.size() >= sizeof(address.sun_path)) {
            throw std::runtime_error("socket path too long: " + text);
        }
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("cannot bind a socket at " + text);
        }
    }

    std::filesystem::path path_;
    Kind kind_;
    std::unique_ptr<TemporaryFolder> outside_;
    std::filesystem::path target_;
    int socket_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::atomic<bool> lettingGo_{false};
    std::thread breaker_;
};

} // namespace NexluminaBootStrapper::Testing
