#include "base/DebugLog.h"

#include "platform/DebugOutputCapture.h"
#include "platform/HeldSecrets.h"
#include "tests/support/SecretRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;

TEST(DebugLog, FormatsOneLine)
{
    const Os::DebugOutputCapture capture;
    DebugLog("WebClientBSD::UpdateState(%d): %s", 3, "Connection Timeout!");
    EXPECT_EQ(capture.Text(), "WebClientBSD::UpdateState(3): Connection Timeout!\r\n");
}

// Longer than the cut, and longer than what is formatted on the stack.
TEST(DebugLog, LongMessageIsCutTo4095Bytes)
{
    for (const std::size_t size : {5000, 20000}) {
        const Os::DebugOutputCapture capture;
        const std::string message(size, 'x');
        DebugLog("%s", message.c_str());
        EXPECT_EQ(capture.Text(), message.substr(0, 4095) + "\r\n");
    }
}

// A line longer than its cut holds a held secret many times, after leads of every length: the
// secrets are hidden before the line is cut, and the cut shows none of them in part.
TEST(DebugLog, ALongLineShowsNoPartOfAHeldSecretAtItsCut)
{
    const std::string secret = "3-9f8e7d6c5b4a39281706f5e4d3c2b1a0f9";
    Os::HeldSecret token;
    token.Hold({secret});
    for (const std::string& message : Testing::SecretAfterLeads(secret, std::string(4000, 'y'), 40)) {
        const Os::DebugOutputCapture capture;
        DebugLog("line %s", message.c_str());
        const std::string line = capture.Text();
        EXPECT_LT(Testing::LongestSecretRun(line, secret), 8u) << line;
        EXPECT_TRUE(line.starts_with("line " + std::string(4000, 'y')) && line.ends_with("\r\n")) << line;
        EXPECT_LE(line.size(), 4095u + 2);
    }
}

// Lines of threads that log at the same time stay whole: none runs into another.
TEST(DebugLog, LinesOfThreadsLoggingAtOnceStayWhole)
{
    const Os::DebugOutputCapture capture;
    constexpr int linesEach = 2000;
    const auto logLines = [](const char* text) {
        for (int i = 0; i < linesEach; ++i) {
            DebugLog("%s", text);
        }
    };
    std::thread other(logLines, "PatchingThread::Run(): MD5 mismatch");
    logLines("Downloading: Content\\New.dat");
    other.join();
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u * linesEach);
    for (const std::string& line : lines) {
        ASSERT_TRUE(line == "PatchingThread::Run(): MD5 mismatch" || line == "Downloading: Content\\New.dat") << line;
    }
}
