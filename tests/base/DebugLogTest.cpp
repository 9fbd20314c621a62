#include "base/DebugLog.h"

#include "platform/DebugOutputCapture.h"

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

TEST(DebugLog, LongMessageIsCutTo4095Bytes)
{
    const Os::DebugOutputCapture capture;
    const std::string message(5000, 'x');
    DebugLog("%s", message.c_str());
    EXPECT_EQ(capture.Text(), message.substr(0, 4095) + "\r\n");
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
