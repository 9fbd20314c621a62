#include "connection/ForceRelaunch.h"
#include "json/JsonObject.h"
#include "proxies/ImmediateMessagesProxy.h"
#include "records/Event.h"
#include "support/TemporaryFolder.h"
#include "tests/connection/OverlayFixture.h"
#include "tests/installer/InstallerRun.h"

#include <fstream>

namespace NexluminaBootStrapper::Testing {
namespace {

void HearNow(ForceRelaunchNowParams*, void* count)
{
    ++*static_cast<int*>(count);
}

// The connection's forced relaunch with a game data folder of its own; programs are recorded.
class ForceRelaunchTest : public OverlayTest {
protected:
    void Prepare(Overlay& overlay)
    {
        // The folder as the Parts' paths give it, with "\" separators.
        connection_->SetGameDataFolder(Wide(folder_.Path().string() + "\\"));
        connection_->GetImmediateMessagesProxy()->AddForceRelaunchNowListener(&HearNow, &relaunched_);
        overlay_ = &overlay;
    }
    void RecordLauncherPath(const std::string& text) { std::ofstream(folder_.Path() / "LauncherPath") << text; }
    // The notice as the events server pushes it: to the page, then to the native listeners.
    void Notice(int32_t minVersion, int32_t maxVersion, int32_t seconds)
    {
        const JsonObject notice(Wide(R"({"MinVersion":)" + std::to_string(minVersion) + R"(,"MaxVersion":)" +
                                     std::to_string(maxVersion) + R"(,"CountDownTime":)" + std::to_string(seconds) +
                                     R"(,"CountDownMessage":"Restart in \"{0}\"","FinalMessage":"Restarting"})"));
        Event event(String(), &notice, String(u"ForceRelaunchClientNotification"));
        connection_->OnEventReceived(&event);
    }
    ForceRelaunch Relaunch() { return ForceRelaunch(*connection_); }
    std::vector<std::string> StatusCalls() { return PageCallsNamed("OnForceRelaunchStatusChanged"); }

    TemporaryFolder folder_{"force-relaunch"};
    Overlay* overlay_ = nullptr;
    int relaunched_ = 0;
};

// Outside bootstrapper mode the page sees each whole second once, and the relaunch comes in the
// tick that reaches zero; only the first accepted notice counts.
TEST_F(ForceRelaunchTest, TheCountdownShowsEachWholeSecondThenRelaunchesOnce)
{
    Prepare(StartGame());
    RecordLauncherPath("/opt/Gate wick\\HolWarEvertideLauncher");
    SignIn(TokenA);
    EXPECT_FALSE(Relaunch().IsCountdownIdle());
    Notice(1, 2, 3);
    std::vector<std::string> seen{R"(OnForceRelaunchStatusChanged ["Restart in \"{0}\"",3])"};
    EXPECT_EQ(StatusCalls(), seen);
    for (int frame = 0; frame < 20 && relaunched_ == 0; ++frame) {
        const std::size_t before = StatusCalls().size();
        Relaunch().TickForceRelaunch(0.4f);
        const auto calls = StatusCalls();
        seen.insert(seen.end(), calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
        EXPECT_EQ(starter_.Started().size(), static_cast<std::size_t>(relaunched_)) << "frame " << frame;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{R"(OnForceRelaunchStatusChanged ["Restart in \"{0}\"",3])",
                                              R"(OnForceRelaunchStatusChanged ["Restart in \"{0}\"",2])",
                                              R"(OnForceRelaunchStatusChanged ["Restart in \"{0}\"",1])",
                                              R"(OnForceRelaunchStatusChanged ["Restarting",0])"}));
    EXPECT_EQ(relaunched_, 1);
    EXPECT_EQ(starter_.Started(),
              (std::vector<std::vector<std::string>>{{"/opt/Gate wick/HolWarEvertideLauncher",
                                                      "-NEXLUMINAAUTHTOKEN=1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}}));
    EXPECT_TRUE(Relaunch().IsCountdownIdle());
    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("aaaaaaaa"), std::string::npos) << line;
    }

    // Once run out, the overlay stays closed, and a second notice is not heard.
    overlay_->Close();
    CallNative(u"ToggleOn", u"[]");
    EXPECT_FALSE(overlay_->IsOpen());
    Notice(1, 2, 3);
    connection_->Tick(5.0f);
    EXPECT_EQ(relaunched_, 1);
    EXPECT_EQ(StatusCalls().size(), 4u);
}

TEST_F(ForceRelaunchTest, AFrameLongerThanTheCountGoesStraightToTheRelaunch)
{
    Prepare(StartGame());
    RecordLauncherPath("/opt/HolWarEvertideLauncher");
    Notice(2, 2, 2);
    connection_->Tick(5.0f);
    EXPECT_EQ(StatusCalls(), (std::vector<std::string>{R"(OnForceRelaunchStatusChanged ["Restart in \"{0}\"",2])",
                                                       R"(OnForceRelaunchStatusChanged ["Restarting",0])"}));
    EXPECT_EQ(relaunched_, 1);
    ASSERT_EQ(starter_.Started().size(), 1u);
    EXPECT_EQ(starter_.Started()[0].at(1), "-NEXLUMINAAUTHTOKEN=0-00000000000000000000000000000000")
        << "a signed-out connection sends the empty token";
}

// Only a notice whose range holds the tested version is accepted (both bounds belong to it).
TEST_F(ForceRelaunchTest, ANoticeForOtherVersionsIsDropped)
{
    struct Case {
        int32_t minVersion;
        int32_t maxVersion;
        bool accepted;
    };
    for (const Case& c : {Case{1, 2, true}, Case{2, 5, true}, Case{3, 5, false}, Case{0, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.minVersion) + "-" + std::to_string(c.maxVersion));
        relaunched_ = 0;
        Prepare(StartGame());
        Notice(c.minVersion, c.maxVersion, 1);
        connection_->Tick(2.0f);
        EXPECT_EQ(relaunched_, c.accepted ? 1 : 0);
        EXPECT_EQ(StatusCalls().size(), c.accepted ? 2u : 0u);
        connection_.reset();
    }
}

// In the launcher the version tested is the one being installed, and the relaunch follows in the
// next frame without a status on the page. One relaunch at a time: notices that come while its
// countdown runs or within a minute of its program's start start nothing, though the page hears of
// each; a later notice counts again.
TEST_F(ForceRelaunchTest, InBootstrapperModeTheInstallingVersionRelaunchesInTheNextFrameOnceAtATime)
{
    Prepare(Start());
    RecordLauncherPath("/opt/HolWarEvertideLauncher");
    Notice(1, 3, 30);
    connection_->Tick(0.033f);
    EXPECT_EQ(relaunched_, 0) << "no installer: no version is known";

    TemporaryFolder install("force-relaunch-install");
    InstallerRun run(Wide(install.Path().string() + "/"));
    run.Allow(AllowedVersion(3, 1, String(u"http://127.0.0.1:1/"), String(u"guid")));
    run.Installer().DownloadLastestRevision();
    ASSERT_EQ(RemoteFileSystemInstaller::GetTargetMajorVersion(), 3);
    Notice(1, 2, 30);
    connection_->Tick(0.033f);
    EXPECT_EQ(relaunched_, 0);
    Notice(1, 3, 30);
    Notice(3, 3, 30);
    connection_->Tick(0.033f);
    EXPECT_EQ(relaunched_, 1);
    EXPECT_EQ(starter_.Started().size(), 1u) << "two notices in a row";
    for (int frame = 0; frame < 30; ++frame) {
        Notice(1, 3, 30);
        connection_->Tick(1.0f);
    }
    EXPECT_EQ(relaunched_, 1) << "a notice in every frame of the half minute after the start";
    EXPECT_EQ(starter_.Started().size(), 1u);
    EXPECT_EQ(PageCallsNamed("OnNexluminaEvent").size(), 34u) << "the page hears of every notice";

    connection_->Tick(ForceRelaunch::RelaunchQuietSeconds);
    Notice(3, 3, 30);
    connection_->Tick(0.033f);
    EXPECT_EQ(relaunched_, 2);
    EXPECT_EQ(starter_.Started().size(), 2u);
    EXPECT_TRUE(StatusCalls().empty());
}

// Whatever becomes of the program, ForceRelaunchNow fires;
// what went wrong is only logged.
TEST_F(ForceRelaunchTest, AMissingEmptyOrUnstartableLauncherPathIsOnlyLogged)
{
    struct Case {
        const char* name;
        const char* launcherPath;
        bool starts;
        const char* logged;
    };
    const char* const none = "ForceRelaunch: no program is recorded in LauncherPath; none is started";
    for (const Case& c : {Case{"missing", nullptr, true, none}, Case{"empty", "", true, none},
                          Case{"unstartable", "/opt/HolWarEvertideLauncher", false,
                               "Failed to start process: /opt/HolWarEvertideLauncher"}}) {
        SCOPED_TRACE(c.name);
        relaunched_ = 0;
        std::filesystem::remove(folder_.Path() / "LauncherPath");
        starter_.SetStartSucceeds(c.starts);
        Prepare(StartGame());
        if (c.launcherPath != nullptr) {
            RecordLauncherPath(c.launcherPath);
        }
        Notice(2, 2, 1);
        connection_->Tick(1.0f);
        EXPECT_EQ(relaunched_, 1);
        EXPECT_TRUE(Logged(c.logged));
        connection_.reset();
    }
    EXPECT_EQ(starter_.Started().size(), 1u) << "only the unstartable program was tried";
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
