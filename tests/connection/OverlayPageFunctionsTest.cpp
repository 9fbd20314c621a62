#include "connection/Overlay.h"
#include "connection/SavedLoginStore.h"
#include "json/JsonObject.h"
#include "records/Event.h"
#include "support/TemporaryFolder.h"
#include "tests/connection/OverlayFixture.h"

#include <cmath>
#include <limits>

namespace NexluminaBootStrapper::Testing {
namespace {

using OverlayPageFunctionsTest = OverlayTest;

TEST_F(OverlayPageFunctionsTest, TheStatusTextReachesOnlyALoadedPageAndOnlyWhenItChangesIgnoringCase)
{
    Overlay& overlay = Start();
    overlay.SetStatusText(String(u"Checking \"files\"\\"), false);
    EXPECT_TRUE(PageCalls().empty()) << "stored until the page has loaded";

    FinishLoad();
    ClearCalls();
    overlay.SetStatusText(String(u"CHECKING \"FILES\"\\"), false);
    EXPECT_TRUE(PageCalls().empty());
    overlay.SetStatusText(String(u"checking \"files\"\\"), true);
    overlay.SetStatusText(String(u"Downloading"), false);
    EXPECT_EQ(PageCalls(), (std::vector<std::string>{R"(OnBootStrapperStatusChanged ["checking \"files\"\\"])",
                                                     R"(OnBootStrapperStatusChanged ["Downloading"])"}));
}

TEST_F(OverlayPageFunctionsTest, ProgressBytesSendTheTotalsLow32BitsAndTheDoneCountAsText)
{
    Overlay& overlay = Start();
    overlay.SetProgressBytes(6000000000ull, 5000000000ull);
    overlay.SetProgressBytes(6000000000ull, 5000000000ull);
    overlay.SetProgressBytes(3000000000ull, 7);
    // A negative 32-bit count widened with its sign, as the launcher passes it.
    overlay.SetProgressBytes(static_cast<uint64_t>(int64_t{-1}), 0);
    EXPECT_EQ(PageCalls(), (std::vector<std::string>{R"(BootStrapperProgressByteChanged [1705032704,"5000000000"])",
                                                     R"(BootStrapperProgressByteChanged [-1294967296,"7"])",
                                                     R"(BootStrapperProgressByteChanged [-1,"0"])"}));
}

TEST_F(OverlayPageFunctionsTest, ProgressIsSentWhenTheFractionChangesAndAFlagChangeAloneIsNotKept)
{
    Overlay& overlay = Start();
    overlay.SetProgress(0.5f, false);
    overlay.SetProgress(0.5f, true);
    overlay.SetProgress(0.75f, true);
    overlay.SetProgress(std::numeric_limits<float>::quiet_NaN(), false);
    overlay.SetProgress(std::numeric_limits<float>::quiet_NaN(), false);
    const auto calls = PageCalls();
    ASSERT_EQ(calls.size(), 4u) << "a NaN counts as a change every time";
    EXPECT_EQ(calls[0], "BootStrapperProgressChanged [0.5,false]");
    EXPECT_EQ(calls[1], "BootStrapperProgressChanged [0.75,true]");
    EXPECT_EQ(calls[2].rfind("BootStrapperProgressChanged [", 0), 0u);
}

TEST_F(OverlayPageFunctionsTest, TheVersionTextIsSentWhenItChangesIgnoringCase)
{
    Overlay& overlay = Start();
    overlay.SetGameVersionText(String(u"1.2a"));
    overlay.SetGameVersionText(String(u"1.2A"));
    overlay.SetGameVersionText(String(u"1.3"));
    EXPECT_EQ(PageCalls(), (std::vector<std::string>{R"(BootStrapperGameVersion ["1.2a"])",
                                                     R"(BootStrapperGameVersion ["1.3"])"}));
}

TEST_F(OverlayPageFunctionsTest, TheLaunchButtonIsReadiedWithAnEmptyListAndTheLaunchFlagIsTheLaunchers)
{
    Overlay& overlay = Start();
    overlay.ReadyLaunchButton();
    EXPECT_EQ(PageCalls(), std::vector<std::string>{"ReadyLaunchButton []"});
    EXPECT_FALSE(overlay.IsLaunchGo());
    overlay.SetLaunchIsGo(true);
    EXPECT_TRUE(overlay.IsLaunchGo());
    overlay.SetLaunchIsGo(false);
    EXPECT_FALSE(overlay.IsLaunchGo());
}

// Every wrapper's call as the page receives it: names, argument order and kinds, texts escaped.
TEST_F(OverlayPageFunctionsTest, TheWrappersMakeTheirCallsWithTheirArgumentsInOrder)
{
    Overlay& overlay = Start();
    const std::string now = ClockArgument();
    const String quoted(u"say \"hi\"\\");
    const unsigned char block[] = {0x00, 0xab, 0x7f};
    overlay.ExternalAuthentication(false, block, 3, String(u"76561198000000001"), String(u"76561198000000001"),
                                   quoted, String(u"Name"), 2, String(), String(u"x"));
    overlay.OnForceRelaunchStatusChanged(quoted, 7);
    overlay.OnNexluminaEventFailure(String(u"ConnectionLost"));
    overlay.ShowGameSessionDialogByName(quoted, Uuid(String(u"12-0123456789abcdef0123456789abcdef")));
    overlay.ShowSessions(3, String(u"a"), String(u"b"));
    overlay.AdminChangeGamerName(String(u"old"), quoted);
    overlay.BuyCreditPackByID(-4);
    overlay.DisableNotification();
    overlay.ShowBootStrapperConfirmation(String(u"Install?"), false);
    overlay.ShowBootStrapperConfirmation(String(u"INSTALL?"), false);
    overlay.ShowBootStrapperConfirmation(String(u"INSTALL?"), true);
    EXPECT_EQ(PageCalls(),
              (std::vector<std::string>{
                  "ExternalAuthentication [false," + now + R"(,"00ab7f","76561198000000001","76561198000000001",)"
                  R"("say \"hi\"\\","Name",2,"","x"])",
                  R"(OnForceRelaunchStatusChanged ["say \"hi\"\\",7])",
                  R"(OnNexluminaEventFailure ["ConnectionLost"])",
                  R"(ShowGameSessionDialogByName ["say \"hi\"\\",12,"0123456789abcdef0123456789abcdef"])",
                  R"(ShowSessions [3,"a","b"])", R"(AdminChangeGamerName ["old","say \"hi\"\\"])",
                  "BuyCreditPackByID [-4]", "DisableNotification []", R"(ShowBootStrapperConfirmation ["Install?"])",
                  R"(ShowBootStrapperConfirmation ["INSTALL?"])"}));
}

TEST_F(OverlayPageFunctionsTest, EventsGoWithACopyOfTheirRecordOrAnEmptyObject)
{
    Overlay& overlay = Start();
    const JsonObject record(String(uR"({"Text":"a\"b","Count":2})"));
    const Event withRecord(String(u"1"), &record, String(u"MessageNotification"));
    const Event without(String(u"2"), nullptr, String(u"Ping"));
    overlay.OnNexluminaEvent(without);
    const Event* both[] = {&withRecord, &without};
    overlay.OnNexluminaEvents(both, 2);
    EXPECT_EQ(PageCalls(),
              (std::vector<std::string>{
                  R"(OnNexluminaEvent [{"ParametersTypeName":"Ping","Parameters":{}}])",
                  R"(OnNexluminaEvents [[{"ParametersTypeName":"MessageNotification","Parameters":{"Text":"a\"b",)"
                  R"("Count":2}},{"ParametersTypeName":"Ping","Parameters":{}}]])"}));
}

TEST_F(OverlayPageFunctionsTest, TheSavedLoginGoesToThePageOnlyWhenOneCanBeRead)
{
    const TemporaryFolder folder("overlay-login-data");
    SetSavedLoginFolder(Wide(folder.Path().string() + "/"));
    Overlay& overlay = Start();
    overlay.SendLoginData(true, true);
    EXPECT_TRUE(PageCalls().empty()) << "no saved login";
    overlay.SaveLoginInfo(String(u"me \"x\""), String(u"pass"), false);
    overlay.SendLoginData(true, false);
    overlay.SetAutoLogin(true);
    overlay.SendLoginData(false, true);
    EXPECT_EQ(PageCalls(), (std::vector<std::string>{R"(LoginData ["me \"x\"","pass","0","1","0"])",
                                                     R"(LoginData ["me \"x\"","pass","1","0","1"])"}));
    SetSavedLoginFolder(String());
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
