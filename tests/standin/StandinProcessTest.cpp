#include "tests/standin/LoopbackHttp.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Standin {
namespace {

using namespace std::chrono_literals;

TEST(StandinProcess, AnswersAScriptedCallAndRecordsIt)
{
    const StandinProcess standin;
    ASSERT_GT(standin.Port(), 0);
    EXPECT_EQ(standin.BaseUrl(), "http://127.0.0.1:" + std::to_string(standin.Port()) + "/");
    standin.Post("webservice/answers",
                 R"({"webObject":"MiscServices","method":"GetCurrentTimeUtc","answers":[{"result":5}]})");

    const std::string body = R"({"webObject":"MiscServices","clientKey":"3-0123456789abcdef0123456789abcdef",)"
                             R"("method":"GetCurrentTimeUtc","params":[],"id":0})";
    const LoopbackHttpReply reply =
        LoopbackHttpExchange(standin.Port(), "POST", "/WebObjects.ashx?CompEncInBody=1", body, Testing::hangLimit);

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string("\0\0{\"Result\":5}", 14));
    EXPECT_EQ(standin.RequestCount(), 1);
    EXPECT_EQ(standin.RequestField(0, "body"), body);
    EXPECT_EQ(standin.RequestField(0, "query"), "CompEncInBody=1");
    EXPECT_EQ(standin.RequestField(0, "malformed"), "");
}

TEST(StandinProcess, RefusedControlCallsThrowAndDestructionStopsIt)
{
    uint16_t port = 0;
    {
        const StandinProcess standin;
        port = standin.Port();
        EXPECT_THROW(standin.Post("webservice/answers", R"({"answers":[{"nonsense":1}]})"), std::runtime_error);
        EXPECT_THROW(standin.RequestField(0, "body"), std::runtime_error);
    }
    EXPECT_THROW(LoopbackHttpExchange(port, "GET", "/_standin/requests/count", "", 1s), std::runtime_error);
}

} // namespace
} // namespace NexluminaBootStrapper::Standin
