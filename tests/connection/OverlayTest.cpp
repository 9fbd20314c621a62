#include "connection/Overlay.h"
#include "installer/RemoteFileSystem.h"
#include "support/TemporaryFolder.h"
#include "tests/connection/OverlayFixture.h"

#include <filesystem>
#include <fstream>

#include <limits>

namespace NexluminaBootStrapper::Testing {
namespace {

void HearToggled(Overlay::OverlayToggledParams* params, void* heard)
{
    static_cast<std::vector<std::string>*>(heard)->push_back(Narrow(params->ToJsonString()));
}

void HearLoaded(Overlay::OverlayFinishedLoadingParams* params, void* heard)
{
    static_cast<std::vector<std::string>*>(heard)->push_back(Narrow(params->GetTypeName() + params->ToJsonString()));
}

TEST_F(OverlayTest, InBootstrapperModeNothingClosesTheOverlay)
{
    Overlay& overlay = Start();
    SignIn(TokenA);
    FinishLoad();
    ClearCalls();
    overlay.GetWebBrowser()->FireTriggerKBButton();
    overlay.GetWebBrowser()->FireCloseKBButton();
    CallNative(u"Toggle", u"[]");
    CallNative(u"ToggleOff", u"[]");
    overlay.SetIsLinkingAccount(false);
    EXPECT_TRUE(overlay.IsOpen());
    EXPECT_TRUE(overlay.GetWebBrowser()->IsVisible());
    EXPECT_FALSE(overlay.CanClose());
    EXPECT_TRUE(PageCalls().empty());
}

// Outside bootstrapper mode each condition of closing holds the overlay open on its own against
// the keys and the page's toggle.
TEST_F(OverlayTest, OutsideBootstrapperModeTheOverlayClosesOnlyWhenNothingHoldsItOpen)
{
    struct Case {
        const char* name;
        bool signedIn;
        bool linking;
        bool guarded;
        bool closes;
    };
    for (const Case& c : {Case{"signed in", true, false, false, true}, Case{"signed out", false, false, false, false},
                          Case{"linking an account", true, true, false, false},
                          Case{"within the toggle guard", true, false, true, false}}) {
        for (const char* trigger : {"F10", "F11", "Toggle"}) {
            SCOPED_TRACE(std::string(c.name) + " " + trigger);
            Overlay& overlay = StartGame();
            FinishLoad();
            if (c.signedIn) {
                SignIn(TokenA);
            }
            overlay.SetIsLinkingAccount(c.linking);
            if (c.guarded) {
                overlay.ToggleGuarded();
                overlay.Open();
            }
            ClearCalls();
            const std::string which(trigger);
            if (which == "F10") {
                overlay.GetWebBrowser()->FireCloseKBButton();
            } else if (which == "F11") {
                overlay.GetWebBrowser()->FireTriggerKBButton();
            } else {
                CallNative(u"Toggle", u"[]");
            }
            EXPECT_EQ(overlay.IsOpen(), !c.closes);
            EXPECT_EQ(overlay.GetWebBrowser()->IsVisible(), !c.closes);
            EXPECT_EQ(PageCalls(), c.closes ? std::vector<std::string>{"HideOverlay []"} : std::vector<std::string>{});
            connection_.reset();
        }
    }
}

TEST_F(OverlayTest, KeysAndToggleReopenAClosedOverlayAndEscapeDoesNothing)
{
    Overlay& overlay = StartGame();
    std::vector<std::string> toggled;
    overlay.AddOverlayToggledListener(&HearToggled, &toggled);
    SignIn(TokenA);
    overlay.GetWebBrowser()->FireGameBroadcasterKBButton();
    EXPECT_TRUE(overlay.IsOpen());
    overlay.GetWebBrowser()->FireTriggerKBButton();
    EXPECT_FALSE(overlay.IsOpen());
    overlay.GetWebBrowser()->FireGameBroadcasterKBButton();
    EXPECT_FALSE(overlay.IsOpen());
    overlay.GetWebBrowser()->FireTriggerKBButton();
    EXPECT_TRUE(overlay.IsOpen());
    CallNative(u"ToggleOff", u"[]");
    EXPECT_TRUE(overlay.IsOpen()) << "the page has not loaded yet";
    FinishLoad();
    ClearCalls();
    CallNative(u"TOGGLEOFF", u"[]");
    CallNative(u"ToggleOn", u"[]");
    EXPECT_TRUE(overlay.IsOpen());
    EXPECT_EQ(toggled, (std::vector<std::string>{R"({"Opened":false})", R"({"Opened":true})", R"({"Opened":false})",
                                                 R"({"Opened":true})"}));
    EXPECT_EQ(PageCalls(), (std::vector<std::string>{"HideOverlay []", "ShowOverlay []"}))
        << "only a loaded page hears of it";
}

TEST_F(OverlayTest, TheSignInStateOpensTheOverlayWhileItMustStayOpen)
{
    Overlay& overlay = StartGame();
    SignIn(TokenA);
    overlay.Close();
    EXPECT_FALSE(overlay.IsOpen());
    CallNative(u"onLoginChange", u"[false]");
    EXPECT_TRUE(overlay.IsOpen()) << "signed out, the overlay opens";

    SignIn(TokenA);
    overlay.Close();
    overlay.SetIsLinkingAccount(true);
    EXPECT_TRUE(overlay.IsOpen());
    overlay.SetIsLinkingAccount(false);

    overlay.SetKeepOpenWhileSignedOut(false);
    overlay.Close();
    EXPECT_FALSE(overlay.IsOpen());
    CallNative(u"onLoginChange", u"[false]");
    EXPECT_TRUE(overlay.IsOpen()) << "the connection's own handling of a sign-out opens it";
    overlay.Close();
    EXPECT_FALSE(overlay.IsOpen()) << "signed out, it may close now";
    overlay.SetKeepOpenWhileSignedOut(true);
    EXPECT_TRUE(overlay.IsOpen());
    overlay.SetKeepOpenWhileSignedOut(false);
    EXPECT_FALSE(overlay.IsOpen());
}

TEST_F(OverlayTest, ThePagesPassiveDisplayKeepsItVisibleWithoutInputWhileClosed)
{
    Overlay& overlay = StartGame();
    FinishLoad();
    SignIn(TokenA);
    WebBrowser& browser = *overlay.GetWebBrowser();

    CallNative(u"show", u"[]");
    EXPECT_TRUE(overlay.IsShownByPage());
    EXPECT_TRUE(browser.AcceptsInput()) << "already visible: only the flag changes";
    ClearCalls();
    overlay.Close();
    EXPECT_TRUE(browser.IsVisible());
    EXPECT_FALSE(browser.AcceptsInput());
    CallNative(u"hide", u"[]");
    EXPECT_FALSE(browser.IsVisible());
    EXPECT_TRUE(browser.AcceptsInput());
    EXPECT_FALSE(overlay.IsShownByPage());

    CallNative(u"show", u"[]");
    EXPECT_TRUE(browser.IsVisible());
    EXPECT_FALSE(browser.AcceptsInput());
    overlay.Open();
    EXPECT_TRUE(browser.AcceptsInput());
    CallNative(u"hide", u"[]");
    EXPECT_TRUE(browser.IsVisible()) << "an open overlay stays";
    EXPECT_EQ(PageCalls(), (std::vector<std::string>{"HideOverlay []", "HideOverlay []", "HideOverlay []",
                                                     "ShowOverlay []"}));
}

TEST_F(OverlayTest, TheToggleGuardEndsOnceTheFloatSumExceedsTheDoubleGuardTime)
{
    Overlay& overlay = StartGame();
    SignIn(TokenA);
    overlay.ToggleGuarded();
    EXPECT_FALSE(overlay.IsOpen());
    overlay.ToggleGuarded();
    EXPECT_FALSE(overlay.IsOpen()) << "a repeat within the guard is ignored";
    overlay.Tick(0.25f);
    EXPECT_FALSE(overlay.CanClose());
    overlay.Tick(0.05f);
    EXPECT_TRUE(overlay.CanClose()) << "the float sum nearest to 0.3 already exceeds the double 0.3";
}

TEST_F(OverlayTest, PaymentsComeBackWithTheOverlayUntilItClosesAndUserClosedPopupsGoInTheNextTick)
{
    Overlay& overlay = StartGame();
    SignIn(TokenA);
    overlay.ShowPaymentsBrowser(String(u"http://127.0.0.1:1/pay"));
    overlay.ShowProfileBrowser(String(u"http://127.0.0.1:1/me"));
    overlay.ShowPaymentsBrowser(String());
    ASSERT_NE(overlay.GetPaymentsBrowser(), nullptr);
    EXPECT_TRUE(overlay.GetPaymentsBrowser()->IsVisible());
    overlay.GetPaymentsBrowser()->Hide();
    overlay.Open();
    overlay.Close();
    EXPECT_EQ(overlay.GetPaymentsBrowser(), nullptr);
    EXPECT_EQ(overlay.GetProfileBrowser(), nullptr);
    overlay.Open();
    EXPECT_EQ(overlay.GetPaymentsBrowser(), nullptr);

    overlay.ShowProfileBrowser(String(u"http://127.0.0.1:1/me"));
    overlay.GetProfileBrowser()->CloseByUser();
    EXPECT_EQ(overlay.GetProfileBrowser(), nullptr);
    connection_->Tick(0.033f);
    overlay.ShowProfileBrowser(String(u"http://127.0.0.1:1/me"));
    EXPECT_NE(overlay.GetProfileBrowser(), nullptr) << "a new one is made";
}

TEST_F(OverlayTest, EachFinishedLoadTellsThePageTheSignInStateTheVersionAndTheStatus)
{
    struct Case {
        const char* name;
        bool game;
        bool signedIn;
        bool updateRequired;
        std::vector<std::string> calls;
    };
    // Written with the clock's reading at each start; without a Steam client (the fixture's fake is
    // not running) the external sign-in fails at once.
    const std::string noBlock = "ExternalAuthentication";
    const Case cases[] = {
        {"launcher signed out", false, false, false,
         {noBlock, "SetBootStrapperVersion [5]", R"(OnBootStrapperStatusChanged ["Ready \"now\""])"}},
        {"launcher signed in", false, true, false,
         {"checkForWarning []", "ClientBrowserFinishedLoading []", "SetBootStrapperVersion [5]",
          R"(OnBootStrapperStatusChanged ["Ready \"now\""])"}},
        {"launcher needing an update", false, false, true,
         {noBlock, "SetBootStrapperVersion [5]", "ShowBootStrapperUIForDownloadingNewBootStrapper [5,9]",
          R"(OnBootStrapperStatusChanged ["Ready \"now\""])"}},
        {"game", true, false, false,
         {noBlock, "SetMajorVersion [2]", R"(OnBootStrapperStatusChanged ["Ready \"now\""])"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay& overlay = c.game ? StartGame() : Start();
        std::vector<std::string> loaded;
        overlay.AddOverlayFinishedLoadingListener(&HearLoaded, &loaded);
        overlay.SetStatusText(String(u"Ready \"now\""), false);
        overlay.SetBootStrapperUpdate(c.updateRequired, 9);
        if (c.signedIn) {
            SignIn(TokenA);
        }
        std::vector<std::string> calls = c.calls;
        std::replace(calls.begin(), calls.end(), noBlock,
                     "ExternalAuthentication [true," + ClockArgument() + R"(,"","","","","",0,"",""])");
        ClearCalls();
        FinishLoad();
        EXPECT_EQ(PageCalls(), calls);
        EXPECT_EQ(loaded, std::vector<std::string>{"OverlayFinishedLoadingParams{}"});
        ClearCalls();
        overlay.LoadOverlayPage();
        Page().RaiseFailLoadingFrame(1, true, Page().GetURL(), -2, Engine::WebString(u"failed"));
        Manager().Update();
        EXPECT_EQ(PageCallsNamed("SetBootStrapperVersion").size() + PageCallsNamed("SetMajorVersion").size(), 0u)
            << "a failed load does nothing";
        EXPECT_EQ(loaded.size(), 1u);
        connection_.reset();
    }
}

TEST_F(OverlayTest, TheAddressCarriesTheGameTheClientAndThePlatformAndASignInReloadAddsTheToken)
{
    Overlay& overlay = Start();
    const std::string address = "http://127.0.0.1:18470/Overlay/Overlay/?gameId=2-00000000000000000000000000000abc"
                                "&clientKey=3-0123456789abcdef0123456789abcdef&platform=Windows&IsGameOverlay=false";
    EXPECT_EQ(Narrow(overlay.BuildOverlayUrl()), address);
    EXPECT_EQ(Narrow(String(Page().GetURL().Spec().Data())), address);
    connection_->LoginWithAuthToken(Uuid(String(TokenB)));
    EXPECT_EQ(Narrow(String(Page().GetURL().Spec().Data())),
              address + "&authToken=1-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb&SteamLOgin=true");
    // The page's console messages name the page by its address, which now holds the token.
    Page().RaiseAddConsoleMessage(Engine::WebString(u"hello"), 3, Page().GetURL().Spec());
    Manager().Update();
    EXPECT_TRUE(Logged("OnJavaScriptConsoleMessage - Filename: http://127.0.0.1:18470/Overlay/Overlay/?gameId=********"
                       "&clientKey=********&platform=********&IsGameOverlay=********&authToken=********"
                       "&SteamLOgin=********, LineNumber: 3, Message: hello"));
    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("bbbbbbbb"), std::string::npos) << line;
    }
}

void CountLoginChanges(LoginChangeParams*, void* count)
{
    ++*static_cast<int*>(count);
}

TEST_F(OverlayTest, TheReloadKeyForgetsWhoIsSignedInWithoutTellingAnyone)
{
    Overlay& overlay = Start();
    int loginChanges = 0;
    SignIn(TokenA);
    connection_->SetGameAdmin(true);
    connection_->AddLoginChangeListener(&CountLoginChanges, &loginChanges);
    overlay.GetWebBrowser()->FireReloadKBButton();
    EXPECT_EQ(overlay.GetWebBrowser()->GetReloadKey(), 0) << "no key is set";
    overlay.SetReloadKey(116);
    EXPECT_EQ(overlay.GetWebBrowser()->GetReloadKey(), 116);
    EXPECT_FALSE(connection_->IsLoggedIn());
    EXPECT_EQ(connection_->GetUserIdRef(), Uuid());
    EXPECT_EQ(connection_->GetUserSessionIdRef(), Uuid());
    EXPECT_EQ(connection_->GetListenerIdRef(), Uuid());
    EXPECT_FALSE(connection_->IsGameAdmin());
    EXPECT_EQ(loginChanges, 0);
    EXPECT_TRUE(PageCallsNamed("OnNexluminaEventFailure").empty());
}

TEST_F(OverlayTest, VerifyingTheCacheForgetsTheInstalledVersionAndEveryChecksumRecord)
{
    const TemporaryFolder install("overlay-verify");
    Start();
    connection_->GetRemoteFileSystem()->SetLocalPath(Wide(install.Path().string() + "/"));
    std::filesystem::create_directories(install.Path() / "Data");
    for (const char* name : {"INSTALLEDVERV2", "Versions.blob", "Game.exe.INFO", "Data/Pack.dat.INFO", "Game.exe"}) {
        std::ofstream(install.Path() / name) << "x";
    }
    CallNative(u"BootstrapperVerifyCache", u"[]");
    TickUntil([&] { return !connection_->GetRemoteFileSystem()->IsVerifyingCache(); });
    for (const char* name : {"INSTALLEDVERV2", "Versions.blob", "Game.exe.INFO", "Data/Pack.dat.INFO"}) {
        EXPECT_FALSE(std::filesystem::exists(install.Path() / name)) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(install.Path() / "Game.exe"));
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
