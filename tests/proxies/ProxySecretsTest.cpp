#include "base/Exception.h"
#include "base/TextConversion.h"
#include "platform/DebugOutputCapture.h"
#include "proxies/MiscServicesProxy.h"
#include "proxies/OAuthAccessTokensProxy.h"
#include "tests/proxies/FakeTransport.h"
#include "tests/proxies/ProxyCases.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// What a caller and the log saw of one failed call: the blocking member's exception, and the
// line of the asynchronous member that has no error callback.
struct Reported {
    std::u16string request;
    std::u16string thrown;
    std::u16string logged;
};

template <class Blocking, class Async>
Reported FailQuoting(FakeTransport& transport, Echo echo, const Blocking& blocking, const Async& async)
{
    Reported reported;
    transport.FailQuoting(echo);
    try {
        blocking();
        ADD_FAILURE() << "no exception";
    } catch (const MethodCallException& error) {
        reported.thrown = error.GetMessage().View();
    }
    reported.request = transport.Calls().back().params;
    transport.FailQuoting(echo);
    const Os::DebugOutputCapture log;
    async();
    transport.Tick();
    for (const std::string& line : log.Lines()) {
        reported.logged += String(line.c_str()).View();
    }
    return reported;
}

constexpr Echo quotingPeers[] = {Echo::InServerError, Echo::InHttpError};

// Every member with secret parameters, against a peer that quotes the whole request in its
// failure: the request carries the secrets, the reports show them hidden.
TEST(ProxySecrets, NoFailureReportOfAMemberShowsItsSecretParameters)
{
    int members = 0;
    for (const ProxyMemberCase& c : ProxyMemberCases()) {
        if (c.secrets.empty()) {
            continue;
        }
        ++members;
        SCOPED_TRACE(std::string(c.webObject) + "." + Narrow(c.method));
        for (const Echo echo : quotingPeers) {
            SCOPED_TRACE(echo == Echo::InServerError ? "in a server error" : "in an HTTP error");
            FakeTransport transport;
            Samples samples;
            const Reported reported = FailQuoting(
                transport, echo, [&] { c.blocking(transport, samples); }, [&] { c.async(transport, samples); });
            bool carried = false;
            for (const std::u16string& secret : c.secrets) {
                carried = carried || reported.request.find(secret) != std::u16string::npos;
                EXPECT_EQ(reported.thrown.find(secret), std::u16string::npos) << Narrow(reported.thrown);
                EXPECT_EQ(reported.logged.find(secret), std::u16string::npos) << Narrow(reported.logged);
            }
            EXPECT_TRUE(carried) << Narrow(reported.request);
            EXPECT_NE(reported.thrown.find(SecretTexts::Hidden), std::u16string::npos) << Narrow(reported.thrown);
            EXPECT_NE(reported.logged.find(SecretTexts::Hidden), std::u16string::npos) << Narrow(reported.logged);
        }
    }
    EXPECT_GT(members, 0);
}

// A record that carries tokens hides its texts; the connection's token is hidden on every call;
// what is not secret stays readable.
TEST(ProxySecrets, TokensOfRecordsAndOfTheConnectionAreHiddenTooAndTheRestIsNot)
{
    OAuthAccessToken token;
    token.Token = u"tok-1357";
    token.TokenSecret = u"sec-2468";
    struct Case {
        const char* name;
        std::vector<std::u16string> hidden;
        std::u16string shown;
        std::function<void(FakeTransport&)> blocking;
        std::function<void(FakeTransport&)> async;
    };
    const std::vector<Case> cases = {
        {"a token record", {u"tok-1357", u"sec-2468"}, u"",
         [&](FakeTransport& t) { OAuthAccessTokensProxy(t).addToken(&token); },
         [&](FakeTransport& t) { OAuthAccessTokensProxy(t).addTokenAsync(&token, nullptr, nullptr, nullptr); }},
        {"the connection's token beside a plain text", {u"00112233445566778899aabbccddeeff"}, u"plain-text",
         [](FakeTransport& t) { MiscServicesProxy(t).BaseContainerURL(u"plain-text"); },
         [](FakeTransport& t) { MiscServicesProxy(t).BaseContainerURLAsync(u"plain-text", nullptr, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Echo echo : quotingPeers) {
            FakeTransport transport;
            transport.AddRequestParam(u"authToken", u"5-00112233445566778899aabbccddeeff");
            const Reported reported =
                FailQuoting(transport, echo, [&] { c.blocking(transport); }, [&] { c.async(transport); });
            for (const std::u16string& secret : c.hidden) {
                EXPECT_EQ(reported.thrown.find(secret), std::u16string::npos) << Narrow(reported.thrown);
                EXPECT_EQ(reported.logged.find(secret), std::u16string::npos) << Narrow(reported.logged);
            }
            EXPECT_NE(reported.thrown.find(c.shown), std::u16string::npos) << Narrow(reported.thrown);
        }
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
