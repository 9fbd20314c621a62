#include "base/DebugLog.h"

#include "platform/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <string>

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
