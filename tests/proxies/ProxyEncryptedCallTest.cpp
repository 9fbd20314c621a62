#include "base/Exception.h"
#include "platform/DebugOutputCapture.h"
#include "proxies/NotificationsProxy.h"
#include "tests/net/StandinFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

struct EncryptedOutcome {
    std::vector<std::string> calls;
};

void Echoed(String text, void* userData)
{
    static_cast<EncryptedOutcome*>(userData)->calls.push_back("success '" + Narrow(text) + "'");
}

void RecordEncryptedFailure(MethodCallException* error, void* userData)
{
    static_cast<EncryptedOutcome*>(userData)->calls.push_back("error '" + Narrow(error->Exception::GetMessage()) + "'");
}

// The one encrypted call, "AESTest" of "Notifications", against the stand-in web service, which
// decrypts the body with the key of the listener registration and encrypts its reply with it.
class ProxyEncryptedCallTest : public StandinTest {
protected:
    EncryptedOutcome CallAsync(const String& text)
    {
        EncryptedOutcome outcome;
        proxy_.AESTestAsync(text, &Echoed, &RecordEncryptedFailure, &outcome);
        RunUntil([&] {
            connection_.Tick();
            return !outcome.calls.empty();
        });
        return outcome;
    }

    NotificationsProxy proxy_{connection_};
};

TEST_F(ProxyEncryptedCallTest, TheAsynchronousCallSendsAndReadsItsBodyEncrypted)
{
    connection_.RegisterListener();
    QueueAnswers(R"([{"result":"sealed \"reply\"","encrypt":2}])");
    EXPECT_EQ(CallAsync(u"secret \"text\"").calls, std::vector<std::string>{"success 'sealed \"reply\"'"});

    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "malformed"), "");
    EXPECT_EQ(Standin().RequestField(0, "query"), "CompEncInBody=1&encryption=2");
    const std::string plaintext = Standin().RequestField(0, "plaintext");
    EXPECT_NE(plaintext.find(R"("webObject":"Notifications")"), std::string::npos) << plaintext;
    EXPECT_NE(plaintext.find(R"("method":"AESTest","params":["secret \"text\""])"), std::string::npos) << plaintext;
    const std::string body = Standin().RequestField(0, "body");
    EXPECT_EQ(body.find("AESTest"), std::string::npos) << "the body goes out encrypted";
    EXPECT_EQ(body.find("secret"), std::string::npos);
}

TEST_F(ProxyEncryptedCallTest, TheBlockingCallGoesOutInTheClear)
{
    connection_.RegisterListener();
    QueueAnswers(R"([{"result":"plain"}])");
    EXPECT_EQ(proxy_.AESTest(u"t"), String(u"plain"));
    ASSERT_EQ(Standin().RequestCount(), 1);
    EXPECT_EQ(Standin().RequestField(0, "query"), "CompEncInBody=1");
    EXPECT_NE(Standin().RequestField(0, "body").find(R"("method":"AESTest","params":["t"])"), std::string::npos);
}

// Without a listener, or with a listener whose registration gave no usable key, nothing is sent,
// in the clear or otherwise: the caller and the log are told why.
TEST_F(ProxyEncryptedCallTest, WithoutAListenerOrAKeyTheCallIsRefusedAndNothingIsSent)
{
    const std::string noListener =
        "Trying to call an encrypted web method function with a symmetric key while no listener is registered!";
    const std::string noKey = "Trying to call an encrypted web method function while no symmetric key is set!";
    struct Case {
        const char* name;
        const char* key;
        std::string reason;
    };
    const std::vector<Case> cases = {{"no listener", nullptr, noListener}, {"no key", "00ff", noKey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key != nullptr) {
            connection_.RegisterListener(c.key);
        }
        const Os::DebugOutputCapture log;
        EncryptedOutcome outcome;
        proxy_.AESTestAsync(u"t", &Echoed, &RecordEncryptedFailure, &outcome);
        EXPECT_EQ(outcome.calls, std::vector<std::string>{"error '" + c.reason + "'"}) << "before the member returns";
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.reason});
        for (int tick = 0; tick < 3; ++tick) {
            connection_.Tick();
        }
        EXPECT_EQ(outcome.calls.size(), 1u);
        EXPECT_EQ(connection_.Factory().Created(), 0);
        EXPECT_EQ(Standin().RequestCount(), 0);
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
