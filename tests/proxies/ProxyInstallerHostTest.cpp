#include "base/TextConversion.h"
#include "installer/RemoteFileSystemInfo.h"
#include "json/Uuid.h"
#include "proxies/GamePlatforms.h"
#include "proxies/GameVersions.h"
#include "proxies/ProxyInstallerHost.h"
#include "tests/net/StandinFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

constexpr char gameIdText[] = R"({ "Shard" : 1 , "Id" : "00112233445566778899aabbccddeeff" })";
constexpr char twoVersions[] = R"({"result":[{"Version":{"Major":1,"Minor":2},"StorageUrl":"http://files/a/"},)"
                               R"({"version":{"major":1,"minor":3},"storageurl":"http://files/b/"}]})";

std::vector<std::string>& Lines(void* userData)
{
    return *static_cast<std::vector<std::string>*>(userData);
}

void NotePlatform(GamePlatform* platform, void* userData)
{
    Lines(userData).push_back(platform == nullptr ? "no platform"
                                                  : "platform " + Narrow(platform->PlatformName) + " " +
                                                        std::to_string(platform->BootstrapperCurrentVersion));
}

void NoteVersions(Array<GameVersionData>* versions, void* userData)
{
    std::string line = "versions";
    for (const GameVersionData& version : *versions) {
        line += ' ';
        line += std::to_string(version.Version.Major) + "." + std::to_string(version.Version.Minor) + "@" +
                Narrow(version.StorageUrl);
    }
    Lines(userData).push_back(line);
}

void NoteFailure(MethodCallException* error, void* userData)
{
    Lines(userData).push_back("failed: " + Narrow(error->Exception::GetMessage()));
}

// The installer's calls over loopback, through the real transport, to the stand-in web service.
class ProxyInstallerHostTest : public StandinTest {
protected:
    void AnswerCall(const std::string& webObject, const std::string& method, const std::string& answers)
    {
        Standin().Post("webservice/answers", R"({"webObject":")" + webObject + R"(","method":")" + method +
                                                 R"(","answers":[)" + answers + "]}");
    }

    void TickUntilNoted(std::size_t lines)
    {
        RunUntil([&] {
            connection_.Tick();
            return noted_.size() >= lines;
        });
    }

    // What the request of call i carried: its web object, method and parameters.
    std::string Sent(int i) const
    {
        const std::string body = Standin().RequestField(i, "body");
        const std::size_t webObject = body.find(R"("webObject":)");
        const std::size_t clientKey = body.find(R"(,"clientKey")");
        const std::size_t method = body.find(R"("method":)");
        const std::size_t end = body.rfind(R"(,"id":)");
        if (webObject == std::string::npos || clientKey == std::string::npos || method == std::string::npos ||
            end == std::string::npos) {
            return "malformed: " + body;
        }
        return body.substr(webObject, clientKey - webObject) + " " + body.substr(method, end - method);
    }

    ProxyInstallerHost& Host(int32_t bootStrapperVersion)
    {
        host_ = std::make_unique<ProxyInstallerHost>(platforms_, versions_, gameId_, gameSessionId_,
                                                     bootStrapperVersion);
        return *host_;
    }

    GamePlatforms platforms_{connection_};
    GameVersions versions_{connection_};
    Uuid gameId_{1, String(u"00112233445566778899aabbccddeeff")};
    Uuid gameSessionId_;
    std::unique_ptr<ProxyInstallerHost> host_;
    std::vector<std::string> noted_;
};

TEST_F(ProxyInstallerHostTest, TheInstallerLearnsThePlatformAndTheBootstrappersVersions)
{
    AnswerCall("GamePlatforms", "GetPlatform",
               R"({"result":{"PlatformName":"Windows","BootstrapperCurrentVersion":5}})");
    AnswerCall("GameVersions", "GetAllowedGameVersionsForBootStrapper", twoVersions);
    RemoteFileSystemInfo info(&Host(5));
    info.Initialize();
    RunUntil([&] {
        connection_.Tick();
        return info.IsReady();
    });
    EXPECT_EQ(info.GetGamePlatform()->BootstrapperCurrentVersion, 5);
    info.RequestBootstrapperVersions();
    RunUntil([&] {
        connection_.Tick();
        return info.HasAllowedVersions();
    });
    const Array<GameVersionData> versions = info.GetAllowedVersions();
    ASSERT_EQ(versions.Count(), 2u);
    EXPECT_EQ(versions[1].Version.Minor, 3);
    EXPECT_EQ(versions[1].StorageUrl, String(u"http://files/b/"));
    EXPECT_EQ(Sent(0), std::string(R"("webObject":"GamePlatforms" "method":"GetPlatform","params":[)") + gameIdText +
                           R"(,"Windows"])");
    EXPECT_EQ(Sent(1),
              std::string(R"("webObject":"GameVersions" "method":"GetAllowedGameVersionsForBootStrapper","params":[)") +
                  gameIdText + R"(,"Windows",5])");
}

TEST_F(ProxyInstallerHostTest, WithoutABootstrapperVersionTheInstallerAsksForTheAllowedVersions)
{
    AnswerCall("GameVersions", "GetAllowedGameVersions", twoVersions);
    gameSessionId_ = Uuid(2, String(u"ffeeddccbbaa99887766554433221100"));
    ProxyInstallerHost& host = Host(-1);
    EXPECT_FALSE(host.IsBootStrapper());
    RemoteFileSystemInfo info(&host);
    info.Initialize();
    RunUntil([&] {
        connection_.Tick();
        return info.IsReady();
    });
    EXPECT_EQ(info.GetAllowedVersions().Count(), 2u);
    EXPECT_EQ(Sent(0), std::string(R"("webObject":"GameVersions" "method":"GetAllowedGameVersions","params":[)") +
                           gameIdText + R"(,"PCServer"])");
    EXPECT_EQ(Standin().RequestCount(), 1);
}

TEST_F(ProxyInstallerHostTest, EachReplyShapeReachesTheOneCallbackThatApplies)
{
    AnswerCall("GamePlatforms", "GetPlatform",
               R"({"result":null},{"error":{"Name":"NoGame","Message":"unknown game"}},{"json":{}},)"
               R"({"result":{"platformname":"PC"}})");
    AnswerCall("GameVersions", "GetAllowedGameVersions", R"({"result":[]},{"result":{"saveDataHugeStringPacket":1}})");
    ProxyInstallerHost& host = Host(5);
    for (int i = 0; i < 3; ++i) {
        host.GetPlatformAsync(gameId_, host.BuildPlatformParams(), &NotePlatform, &NoteFailure, &noted_);
        TickUntilNoted(noted_.size() + 1);
    }
    for (int i = 0; i < 2; ++i) {
        host.GetAllowedGameVersionsAsync(gameId_, String(u"Windows"), &NoteVersions, &NoteFailure, &noted_);
        TickUntilNoted(noted_.size() + 1);
    }
    const std::unique_ptr<GamePlatform> blocking(platforms_.GetPlatform(&gameId_, String(u"Windows")));
    ASSERT_NE(blocking, nullptr);
    EXPECT_EQ(blocking->PlatformName, String(u"PC"));
    EXPECT_EQ(noted_, (std::vector<std::string>{"no platform", "failed: unknown game",
                                                "failed: Failed fetching the return value of the web method",
                                                "versions", "versions"}));
    EXPECT_EQ(Standin().RequestCount(), 6);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
