#include "launcher/DisplayCheck.h"
#include "platform/EndSignals.h"

#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NexluminaBootStrapper {
namespace {

constexpr int hangMilliseconds = static_cast<int>(std::chrono::milliseconds(Testing::hangLimit).count());

// An X display on loopback TCP that takes connections but never answers them: opening it waits
// for good. Its name is empty when no display port was free.
class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int number = 100; number < 1000 && name_.empty(); ++number) {
            socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(6000 + number));
            if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(socket_, 4) == 0) {
                name_ = "127.0.0.1:" + std::to_string(number);
            } else {
                ::close(socket_);
                socket_ = -1;
            }
        }
    }
    ~SilentDisplay()
    {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    const std::string& Name() const { return name_; }
    // True once a connection waits to be taken.
    bool WaitForConnection() const
    {
        pollfd wait{socket_, POLLIN, 0};
        return ::poll(&wait, 1, hangMilliseconds) == 1;
    }

private:
    int socket_ = -1;
    std::string name_;
};

// In a child process of its own, since a request to end is the process's for good: 0 when the
// check of a display that never answers was given up once a SIGTERM came.
int CheckIsGivenUpForARequest()
{
    ::alarm(static_cast<unsigned>(Testing::hangLimit.count()));
    std::signal(SIGTERM, SIG_DFL);
    const SilentDisplay display;
    if (display.Name().empty() || !Os::InstallEndSignalHandler()) {
        return 1;
    }
    std::thread signaller([&display] {
        if (display.WaitForConnection()) {
            ::kill(::getpid(), SIGTERM);
        }
    });
    const std::optional<std::string> problem = DisplayProblemUnlessEndRequested(display.Name().c_str());
    signaller.join();
    return problem ? 2 : 0;
}

TEST(DisplayCheckDeathTest, TheCheckOfADisplayThatNeverAnswersIsGivenUpWhenTheProgramIsAskedToEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CheckIsGivenUpForARequest()), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace NexluminaBootStrapper
