#include "base/LoggedPageText.h"
#include "engine/BrowserStderr.h"
#include "platform/HeldSecrets.h"
#include "tests/engine/CapturedStderr.h"
#include "tests/support/HangLimit.h"
#include "tests/support/SecretRuns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace NexluminaBootStrapper::Engine {
namespace {

TEST(BrowserStderr, OnlyTheReportsOfTheBrowsersBusCodeAreLeftOut)
{
    const struct {
        const char* line;
        bool bus;
    } cases[] = {
        {"[1216/055855.382738:ERROR:dbus/bus.cc:405] Failed to connect to the bus: Could not parse server address",
         true},
        {"[1216/055855.583016:ERROR:dbus/object_proxy.cc:572] Failed to call method: "
         "org.freedesktop.DBus.NameHasOwner",
         true},
        {"[1216/055855.584819:WARNING:device/bluetooth/dbus/bluez_dbus_manager.cc:209] Floss manager service not "
         "available",
         true},
        {"[1216/055855.584819:ERROR:content/browser/devtools/devtools_pipe_handler.cc:188] Connection terminated",
         false},
        // The text of a report, a page's console message or another program's line may say "dbus".
        {"[1216/055855.584819:ERROR:gpu/init.cc:1] no dbus/bus.cc here", false},
        {"[1216/055855.584819:INFO:CONSOLE(3)] \"see dbus/bus.cc\", source: data:text/html (3)", false},
        {"Fontconfig error: dbus/ is not a font folder", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserStderr::IsBusReport(c.line), c.bus) << c.line;
    }
}

// A page's address in a line, also one that comes in two writes, goes out with its query values
// hidden.
TEST(BrowserStderr, PassesOnWholeLinesAndTheRestAtTheEnd)
{
    for (const bool writerCloses : {true, false}) {
        SCOPED_TRACE(writerCloses ? "the browser closes its end" : "stopped while the browser still holds it");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        CapturedStderr captured;
        {
            BrowserStderr lines(ends[0], true);
            const std::string text = "first\n[1:ERROR:dbus/bus.cc:405] no bus\n\"hi\", source: http://h/p?authTo";
            ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            const std::string rest = "ken=SECRET-1 (1)\nno end http://h/?SECRET-2";
            ASSERT_EQ(write(ends[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            if (writerCloses) {
                close(ends[1]);
            }
        }
        EXPECT_EQ(captured.Text(),
                  "first\n\"hi\", source: http://h/p?authToken=******** (1)\nno end http://h/?********");
        if (!writerCloses) {
            close(ends[1]);
        }
    }
}

// Whatever is passed on, what the browser says of its sandbox is read to its last line, also one
// that comes without its line's end as the browser ends.
TEST(BrowserStderr, TellsWhetherTheBrowserSaidThatItHasNoSandbox)
{
    const struct {
        const char* text;
        bool noSandbox;
    } cases[] = {
        {"[1:FATAL:zygote_host_impl_linux.cc(128)] No usable sandbox! If this is a Debian system, ...\n", true},
        {"[1:FATAL:setuid_sandbox_host.cc(163)] The SUID sandbox helper binary was found, but is not configured", true},
        {"Segmentation fault\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        for (const bool passOn : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.text << (passOn ? " passed on" : " not passed on"));
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            CapturedStderr captured;
            BrowserStderr lines(ends[0], passOn);
            const std::string text = c.text;
            ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(ends[1]);
            lines.Finish();
            EXPECT_EQ(lines.SaidNoSandbox(), c.noSandbox);
            EXPECT_EQ(captured.Text(), passOn ? text : "");
        }
    }
}

// A page writes a line of 16 MiB on its console, which the browser writes on: the launcher passes on
// its start as it passes on a page's text, and the next line whole. A secret that the launcher holds
// is hidden in every line, whatever form the browser gives it.
TEST(BrowserStderr, AnOverLongLineIsCutAndTheSecretsThatTheProcessHoldsAreHidden)
{
    Os::HeldSecret token;
    token.Hold({"SECRET-3"});
    std::string flood = "[1:INFO:CONSOLE(1)] \"";
    while (flood.size() < (std::size_t(16) << 20)) {
        flood += "http://a?b ";
    }
    flood += "\", source: data:text/html (1)\n";
    const std::string next = "next secret-3 %53ECRET-3 \\u0053ECRET-3\n";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    CapturedStderr captured;
    {
        BrowserStderr lines(ends[0], true);
        for (const std::string& text : {flood, next}) {
            std::string_view rest = text;
            while (!rest.empty()) {
                const ssize_t written = write(ends[1], rest.data(), rest.size());
                ASSERT_GT(written, 0);
                rest.remove_prefix(static_cast<std::size_t>(written));
            }
        }
        close(ends[1]);
    }
    const std::string output = captured.Text();
    const std::size_t firstEnd = output.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(firstEnd, kLoggedPageTextBytes);
    EXPECT_TRUE(output.starts_with("[1:INFO:CONSOLE(1)] \"http://a?******** http://a?******** "))
        << output.substr(0, 100);
    EXPECT_EQ(output.substr(firstEnd + 1), "next ******** ******** ********\n");
}

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        ASSERT_GT(written, 0);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The browser writes a line of a page that holds a held secret many times, after leads of every
// length: no line passed on shows a part of it, also when the line's end comes on its own after
// the rest of the long line was read.
TEST(BrowserStderr, NoLineShowsAnyPartOfAHeldSecret)
{
    const std::string secret = "3-9f8e7d6c5b4a39281706f5e4d3c2b1a0f9";
    Os::HeldSecret token;
    token.Hold({secret});
    for (const bool endAlone : {false, true}) {
        SCOPED_TRACE(endAlone ? "the line's end comes on its own" : "the line's end comes with it");
        for (const std::string& text : Testing::SecretAfterLeads(secret, "[1:INFO:CONSOLE(1)] \"", 300)) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            CapturedStderr captured;
            {
                BrowserStderr lines(ends[0], true);
                WriteAll(ends[1], endAlone ? text : text + "\n");
                if (endAlone) {
                    // Once the pipe is empty, the line's end comes in a read of its own.
                    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
                    for (int waiting = 1; waiting > 0; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
                        ASSERT_EQ(ioctl(ends[0], FIONREAD, &waiting), 0);
                        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                    }
                    WriteAll(ends[1], "\n");
                }
                close(ends[1]);
            }
            const std::string output = captured.Text();
            EXPECT_LT(Testing::LongestSecretRun(output, secret), 8u) << output;
            EXPECT_TRUE(output.starts_with("[1:INFO:CONSOLE(1)] \"") && output.ends_with("\n")) << output;
        }
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
