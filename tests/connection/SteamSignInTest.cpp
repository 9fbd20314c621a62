#include "connection/PlatformOnlineData.h"
#include "records/UserIdentityRecords.h"
#include "tests/connection/ConnectionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// The page's "ExternalAuthentication" calls, each with its clock argument, the second, as "T".
std::vector<std::string> ExternalAuthentications(const std::vector<std::string>& calls)
{
    std::vector<std::string> found;
    for (std::string call : calls) {
        if (call.rfind("ExternalAuthentication ", 0) == 0) {
            const std::size_t clock = call.find(',') + 1;
            call.replace(clock, call.find(',', clock) - clock, "T");
            found.push_back(call);
        }
    }
    return found;
}

TEST_F(ConnectionTest, TheSteamSignInHandsThePageTheSteamIdentityOrAFailure)
{
    struct Case {
        const char* what;
        bool present;
        uint64_t id;
        std::string personaName;
        std::string arguments;
    };
    const Case cases[] = {
        {"a Steam user", true, 76561198000000001ull, "Zo\xc3\xab \xe2\x98\x83",
         "[false,T,\"\",\"76561198000000001\",\"76561198000000001\",\"Zo\xc3\xab \xe2\x98\x83\",\"Zo\xc3\xab \xe2\x98\x83\",2,\"\",\"\"]"},
        {"broken UTF-8", true, 1, "a\xff" "b", R"([false,T,"","1","1","a?b","a?b",2,"",""])"},
        {"the largest id", true, 18446744073709551615ull, "p",
         R"([false,T,"","18446744073709551615","18446744073709551615","p","p",2,"",""])"},
        {"no Steam client", false, 5, "p", R"([true,T,"","","","","",0,"",""])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        steam_.SetPresent(c.present);
        steam_.Initialize();
        steam_.SetUser(c.id, c.personaName);
        NexluminaConn& connection = Connect();
        ASSERT_NE(connection.GetPlatformOnlineData(), nullptr);
        // Each request reads Steam afresh and answers in the same frame.
        connection.GetPlatformOnlineData()->StartExternalAuthentication();
        connection.GetPlatformOnlineData()->StartExternalAuthentication();
        const std::string expected = "ExternalAuthentication " + c.arguments;
        EXPECT_EQ(ExternalAuthentications(PageCalls()), (std::vector<std::string>{expected, expected}));
        connection_.reset();
    }
}

void RecordEnded(PlatformOnlineData::ExternalAuthenticationEndedParams* params, void* seen)
{
    static_cast<std::vector<std::string>*>(seen)->push_back(Narrow(params->ToJsonString()));
}

TEST_F(ConnectionTest, AnExternalSignInResultSignsTheUserInAndEndsTheAuthentication)
{
    NexluminaConn& connection = Connect();
    PlatformOnlineData& online = *connection.GetPlatformOnlineData();
    std::vector<std::string> ended;
    online.AddExternalAuthenticationEndedListener(&RecordEnded, &ended);

    PlatformOnlineData::OnExternalSignInFailure(nullptr, &online);
    EXPECT_FALSE(connection.IsLoggedIn());

    LoginUserInfo result;
    result.AuthenticationToken = Uuid(String(TokenA));
    result.UserId = String(UserA);
    result.UserSessionId = String(SessionA);
    result.GamerName = String(u"Gamer");
    result.IsGameAdmin = true;
    PlatformOnlineData::OnExternalSignInResult(&result, &online);
    EXPECT_EQ(connection.GetAuthToken(), Uuid(String(TokenA)));
    EXPECT_EQ(connection.GetUserIdRef(), Uuid(String(UserA)));
    EXPECT_TRUE(connection.IsGameAdmin());
    EXPECT_EQ(ended, (std::vector<std::string>{R"({"Success":false})", R"({"Success":true})"}));

    online.RemoveExternalAuthenticationEndedListener(&RecordEnded);
    online.FireExternalAuthenticationEnded();
    EXPECT_EQ(ended.size(), 2u);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
