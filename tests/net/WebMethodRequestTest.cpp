#include "base/Cryptography.h"
#include "json/JsonMember.h"
#include "net/JsonPostAsyncTask.h"
#include "net/WebMethodRequest.h"
#include "net/WebResponse.h"
#include "tests/net/StandinFixture.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NexluminaBootStrapper::Testing {
namespace {

constexpr char authToken[] = "5-00112233445566778899aabbccddeeff";

class WebMethodRequestTest : public StandinTest {
protected:
    String Url() const { return Wide(Standin().BaseUrl() + "WebObjects.ashx"); }

    void AddConnectionPairs()
    {
        connection_.Params().Add(u"gameId", u"7");
        connection_.Params().Add(u"bootStrapperVersion", u"1.2.3");
        connection_.Params().Add(u"authToken", Wide(authToken));
    }

    // Builds the call, runs it to its reply and returns the finished task.
    std::unique_ptr<JsonPostAsyncTask> Call(int32_t mode, const String& webObject = u"MiscServices",
                                            const String& params = u"1,\"a\"")
    {
        std::unique_ptr<JsonPostAsyncTask> task =
            BuildWebMethodRequest(connection_, connection_.GetWebServiceUrl(), webObject, u"GetCurrentTimeUtc",
                                  params, nullptr, nullptr, nullptr, mode);
        task->Start(0.0f);
        RunUntil([&task] { return task->Update(0.033f); });
        return task;
    }

    std::string HeadersWith(const std::string& contentType, size_t bodyBytes) const
    {
        return "Host: 127.0.0.1:" + std::to_string(Standin().Port()) + "\r\nAccept: */*\r\nContent-Type: " +
               contentType + "\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n";
    }
};

TEST_F(WebMethodRequestTest, APlainCallCarriesTheConnectionsPairsAsStringsInTheBody)
{
    AddConnectionPairs();
    QueueAnswers(R"([{"result":1}])");
    Call(PlainCallMode);

    const std::string body = std::string(R"({"webObject":"MiscServices","clientKey":"3-0123456789abcdef0123456789abcdef",)") +
                             R"("gameId":"7","bootStrapperVersion":"1.2.3","authToken":")" + authToken +
                             R"(","method":"GetCurrentTimeUtc","params":[1,"a"],"id":0})";
    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "malformed"), "");
    EXPECT_EQ(Standin().RequestField(0, "body"), body);
    EXPECT_EQ(Standin().RequestField(0, "query"), "CompEncInBody=1");
    EXPECT_EQ(Standin().RequestField(0, "headers"), HeadersWith("application/json", body.size()));
}

TEST_F(WebMethodRequestTest, AnEncryptedCallMovesTheIdsIntoTheQueryAndEncryptsTheBody)
{
    AddConnectionPairs();
    connection_.RegisterListener();
    QueueAnswers(R"([{"result":1}])");
    Call(EncryptedCallMode);

    const std::string plaintext =
        R"({"webObject":"MiscServices","clientKey":"3-0123456789abcdef0123456789abcdef","bootStrapperVersion":"1.2.3",)"
        R"("method":"GetCurrentTimeUtc","params":[1,"a"],"id":0})";
    Array<uint8_t> encrypted;
    ASSERT_TRUE(connection_.GetCryptography().Encrypt(ByteArray(plaintext), encrypted, Cryptography::AesMode));
    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "malformed"), "");
    EXPECT_EQ(Standin().RequestField(0, "plaintext"), plaintext);
    EXPECT_EQ(Standin().RequestField(0, "body"), Text(encrypted));
    EXPECT_EQ(Standin().RequestField(0, "query"),
              std::string("gameId=7&authToken=") + authToken + "&CompEncInBody=1&encryption=2");
    EXPECT_EQ(Standin().RequestField(0, "headers"), HeadersWith("application/octet-stream", encrypted.Count()));
}

TEST_F(WebMethodRequestTest, InsertedTextsAreEscapedInTheBodyAndEncodedInTheQuery)
{
    connection_.Params().Add(u"gameSessionId", u"a&b=c d");
    connection_.Params().Add(u"x\"y", u"back\\slash \"quoted\"\nline \u00e9\u20ac");
    connection_.RegisterListener();
    QueueAnswers(R"([{"result":1}])");
    Call(EncryptedCallMode, u"Misc\"Services", u"");

    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "malformed"), "");
    EXPECT_EQ(Standin().RequestField(0, "plaintext"),
              R"({"webObject":"Misc\"Services","clientKey":"3-0123456789abcdef0123456789abcdef",)"
              R"("x\"y":"back\\slash \"quoted\"\nline )"
              "\xc3\xa9\xe2\x82\xac"
              R"(","method":"GetCurrentTimeUtc","params":[],"id":0})");
    EXPECT_EQ(Standin().RequestField(0, "query"), "gameSessionId=a%26b%3Dc%20d&CompEncInBody=1&encryption=2");
}

TEST_F(WebMethodRequestTest, UndoesTheFlagBytesAndReadsTheReply)
{
    struct Case {
        const char* answer;
        bool isError;
        bool failed;
        int32_t errorCode;
        std::string message;
        std::string url;
        const char* result;
    };
    const std::string url = Narrow(Url());
    const Case cases[] = {
        {R"({"result":5})", false, false, 0, "", "", "5"},
        {R"({"result":"zipped","compress":true})", false, false, 0, "", "", R"("zipped")"},
        {R"({"result":"sealed","encrypt":2})", false, false, 0, "", "", R"("sealed")"},
        {R"({"result":"both","encrypt":2,"compress":true})", false, false, 0, "", "", R"("both")"},
        {R"({"result":"signed","encrypt":1})", false, false, 0, "", "", R"("signed")"},
        // Only a first byte of 1 means compressed.
        {R"({"json":{"Result":6},"flags":[2,0]})", false, false, 0, "", "", "6"},
        {R"({"json":{"Result":5,"Error":null}})", false, false, 0, "", "", "5"},
        {R"({"error":{"Name":"NotFound","Message":"x"}})", false, true, 0, "x", "NotFound", nullptr},
        {R"({"text":"not json"})", true, true, 0, "", "", nullptr},
        {R"({"raw":"0000"})", true, true, 0, "", "", nullptr},
        {R"({"raw":"01"})", true, true, 0, "The reply is shorter than its two flag bytes", url, nullptr},
        {R"({"raw":""})", true, true, 0, "The reply is shorter than its two flag bytes", url, nullptr},
        {R"({"json":{"type":"Error","errorCode":5,"message":"m"}})", true, true, 5, "m", url, nullptr},
    };
    connection_.RegisterListener();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Standin().Post("requests/clear", "{}");
        QueueAnswers(std::string("[") + c.answer + "]");
        const std::unique_ptr<JsonPostAsyncTask> task = Call(PlainCallMode);

        const WebResponse* reply = task->GetResponse();
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->IsError(), c.isError);
        MethodCallException error;
        EXPECT_EQ(ReadWebMethodReply(*reply, error), c.failed);
        EXPECT_EQ(error.GetErrorCode(), c.errorCode);
        EXPECT_EQ(Narrow(error.Exception::GetMessage()), c.message);
        EXPECT_EQ(Narrow(error.GetUrl()), c.url);
        const JsonMember* result = reply->FindMember(u"result");
        EXPECT_EQ(result == nullptr ? std::string("none") : Narrow(result->GetValue().ToJsonText()),
                  c.result == nullptr ? "none" : c.result);
        EXPECT_EQ(Standin().RequestCount(), 1) << "not retried";
    }
}

TEST_F(WebMethodRequestTest, AReplyFlaggedAsEncryptedWhileNoKeyIsSetIsAFailureReply)
{
    QueueAnswers(R"([{"result":1,"encrypt":2}])");
    const std::unique_ptr<JsonPostAsyncTask> task = Call(PlainCallMode);

    MethodCallException error;
    ASSERT_TRUE(ReadWebMethodReply(*task->GetResponse(), error));
    EXPECT_EQ(error.GetErrorCode(), 0);
    EXPECT_EQ(error.Exception::GetMessage(), String(u"The encrypted reply cannot be decrypted"));
    EXPECT_EQ(Standin().RequestCount(), 1);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
