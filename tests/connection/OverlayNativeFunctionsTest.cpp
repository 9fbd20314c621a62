#include "base/HideQueryValues.h"
#include "connection/Overlay.h"
#include "connection/SavedLoginStore.h"
#include "connection/Settings.h"
#include "json/JsonText.h"
#include "support/TemporaryFolder.h"
#include "tests/connection/OverlayFixture.h"
#include "tests/platform/FakeOpenerPath.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace NexluminaBootStrapper::Testing {
namespace {

void HearLoginChange(LoginChangeParams* params, void* heard)
{
    static_cast<std::vector<std::string>*>(heard)->push_back(Narrow(params->ToJsonString()));
}

void HearNotification(Overlay::NotificationRedirectionParams* params, void* heard)
{
    static_cast<std::vector<std::string>*>(heard)->push_back(Narrow(params->ToJsonString()));
}

// The launcher's overlay with a private saved-login folder; what the connection's login change
// listeners and the overlay's notification listeners hear is recorded.
class OverlayNativeFunctionsTest : public OverlayTest {
public:
    OverlayNativeFunctionsTest() { SetSavedLoginFolder(Wide(folder_.Path().string() + "/")); }
    ~OverlayNativeFunctionsTest() override { SetSavedLoginFolder(String()); }

    Overlay& Listen(Overlay& overlay)
    {
        connection_->AddLoginChangeListener(&HearLoginChange, &loginChanges_);
        overlay.AddNotificationRedirectionListener(&HearNotification, &notifications_);
        return overlay;
    }
    static bool ReadSaved(std::string& text)
    {
        String first;
        String second;
        bool autoLogin = false;
        if (!SavedLoginStore::Instance().Read(first, second, autoLogin)) {
            return false;
        }
        text = Narrow(first) + "|" + Narrow(second) + "|" + (autoLogin ? "1" : "0");
        return true;
    }

    TemporaryFolder folder_{"overlay-login"};
    std::vector<std::string> loginChanges_;
    std::vector<std::string> notifications_;
};

constexpr char16_t SignInReport[] =
    uR"([true,"1-000000000000000000000000000000a1","1-000000000000000000000000000000a2",)"
    uR"("1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","a@example.com","Gamer",false])";

// Each function with arguments that work, too few, and of the wrong type: the wrong ones change
// nothing or take the default, and none escapes the frame.
TEST_F(OverlayNativeFunctionsTest, EachFunctionTakesGoodArgumentsAndRefusesOrDefaultsBadOnes)
{
    struct Case {
        const char16_t* name;
        const char16_t* json;
        // What the overlay and its listeners show afterwards.
        std::function<void(OverlayNativeFunctionsTest&, Overlay&)> check;
    };
    using T = OverlayNativeFunctionsTest;
    const auto launchIsGo = [](bool expected) {
        return [expected](T&, Overlay& overlay) { EXPECT_EQ(overlay.IsLaunchGo(), expected); };
    };
    const auto payments = [](bool expected) {
        return [expected](T&, Overlay& overlay) { EXPECT_EQ(overlay.GetPaymentsBrowser() != nullptr, expected); };
    };
    const auto profile = [](bool expected) {
        return [expected](T&, Overlay& overlay) { EXPECT_EQ(overlay.GetProfileBrowser() != nullptr, expected); };
    };
    const auto notified = [](std::vector<std::string> expected) {
        return [expected](T& test, Overlay&) { EXPECT_EQ(test.notifications_, expected); };
    };
    const auto saved = [](const char* expected) {
        return [expected](T&, Overlay&) {
            std::string text;
            EXPECT_EQ(ReadSaved(text) ? text : "none", expected);
        };
    };
    const auto nothingHeard = [](T& test, Overlay&) {
        EXPECT_TRUE(test.loginChanges_.empty());
        EXPECT_TRUE(test.PageCalls().empty());
    };
    const Case cases[] = {
        {u"Bootstrapper_SetLaunchIsGo", u"[true]", launchIsGo(true)},
        {u"bootstrapper_setlaunchisGO", u"[true]", launchIsGo(true)},
        {u"Bootstrapper_SetLaunchIsGo", u"[]", launchIsGo(false)},
        {u"Bootstrapper_SetLaunchIsGo", u"[\"true\"]", launchIsGo(false)},
        {u"beginPayment", u"[\"http://127.0.0.1:1/pay\"]", payments(true)},
        {u"beginPayment", u"[5]", payments(false)},
        {u"beginPayment", u"[]", payments(false)},
        {u"displayProfile", u"[\"http://127.0.0.1:1/me\"]", profile(true)},
        {u"displayProfile", u"[null]", profile(false)},
        {u"NotificationRedirection", uR"(["Friend","Invite","<b>Hi</b>","7"])",
         notified({R"({"typeName":"Friend","type":"Invite","htmlText":"<b>Hi</b>","id":"7"})"})},
        {u"NotificationRedirection", uR"(["Fr\"iend",1,"a\\b","7"])",
         notified({R"({"typeName":"Fr\"iend","type":"","htmlText":"a\\b","id":"7"})"})},
        {u"NotificationRedirection", uR"(["Friend","Invite","<b>Hi</b>"])", notified({})},
        {u"onLoginInfo", uR"(["user","secret",true])", saved("user|secret|1")},
        {u"onLoginInfo", uR"(["user","secret"])", saved("none")},
        {u"onAutoLoginChange", u"[true]", saved("none")},
        {u"onLoginChange", u"[true]", nothingHeard},
        {u"onLoginChange", uR"([true,"not-a-uuid","","1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","","",false])",
         nothingHeard},
        {u"onLoginChange", u"[]", nothingHeard},
        {u"onLoginChange", u"[\"true\"]",
         [](T& test, Overlay&) {
             EXPECT_EQ(test.loginChanges_.size(), 1u) << "a mistyped flag reads as a sign-out";
             EXPECT_FALSE(test.connection_->IsLoggedIn());
         }},
        {u"TwitchTV_RequestLoginInfo", u"[]", nothingHeard},
        {u"TwitchTV_Login", u"[1,2]", nothingHeard},
        {u"TwitchTV_SaveLoginInfo", u"[]", nothingHeard},
        {u"TwitchTV_Logout", u"[]", nothingHeard},
        {u"TwitchTV_SetRecording", u"[true]", nothingHeard},
        {u"TwitchTV_SetBroadcastTitle", u"[\"x\"]", nothingHeard},
        {u"OnOpenInAppUrl", u"[\"http://x/\"]", nothingHeard},
        {u"OnBootstrapperResetUI", u"[]", nothingHeard},
        {u"NoSuchFunction", u"[]", nothingHeard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(String(c.name)) + " " + Narrow(String(c.json)));
        std::filesystem::remove(folder_.Path() / "LoginInfo.txt");
        loginChanges_.clear();
        notifications_.clear();
        Overlay& overlay = Listen(Start());
        ClearCalls();
        CallNative(c.name, c.json);
        c.check(*this, overlay);
        connection_.reset();
    }
}

// The page names the address. A pop-up browser, made or not, and whatever page it shows, gets
// nothing of an address that is not an absolute web address: a script would run in the third
// party's page it shows. The refusal's line hides the address's query values.
TEST_F(OverlayNativeFunctionsTest, ThePaymentsAndProfileBrowsersLoadOnlyWebAddresses)
{
    Overlay& overlay = Start();
    const auto call = [this](const char16_t* function, const std::string& address) {
        CallNative(function, (String(u"[\"") + JsonEscape(Wide(address)) + u"\"]").CStr());
    };
    // What the views were asked to do, but for the frames' resizing.
    const auto viewCalls = [this] {
        std::vector<std::string> calls;
        for (Engine::ScriptedWebView* view : Core().Views()) {
            std::copy_if(view->Calls().begin(), view->Calls().end(), std::back_inserter(calls),
                         [](const std::string& call) { return !call.starts_with("Resize "); });
            view->ClearCalls();
        }
        return calls;
    };
    struct Browser {
        const char16_t* function;
        const char* name;
        std::function<WebBrowser*()> get;
    };
    for (const Browser& b : {Browser{u"beginPayment", "payments", [&] { return overlay.GetPaymentsBrowser(); }},
                             Browser{u"displayProfile", "profile", [&] { return overlay.GetProfileBrowser(); }}}) {
        SCOPED_TRACE(b.name);
        const std::string address = "https://pay.example/checkout?order=7";
        for (const bool shown : {false, true}) {
            for (const std::string refused :
                 {"javascript:location='https://h/?authToken=1-bbbb'", " JavaScript:f()", "data:text/html,<b>x</b>",
                  "file:///etc/passwd?authToken=1-bbbb", "/Overlay/?authToken=1-bbbb", "https://", ""}) {
                viewCalls();
                call(b.function, refused);
                EXPECT_EQ(b.get() != nullptr, shown) << refused;
                EXPECT_EQ(viewCalls(), std::vector<std::string>{}) << refused;
                EXPECT_TRUE(Logged(std::string("Overlay: the ") + b.name + " browser refused the address \"" +
                                   HideAddressQuery(refused) + "\": not an http or https address"))
                    << refused;
            }
            call(b.function, address);
            ASSERT_NE(b.get(), nullptr);
            EXPECT_TRUE(b.get()->IsVisible());
            const auto calls = viewCalls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), "LoadURL " + address), calls.end());
        }
    }
    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("1-bbbb"), std::string::npos) << line;
    }
}

TEST_F(OverlayNativeFunctionsTest, TooFewArgumentsAreLoggedWithoutTheirValues)
{
    Start();
    CallNative(u"onLoginInfo", uR"(["user","secret"])");
    CallNative(u"onLoginChange", uR"([true,"1-0","1-0","1-ffffffffffffffffffffffffffffffff"])");
    EXPECT_TRUE(Logged("Overlay: the page called onLoginInfo with 2 arguments of 3; ignored"));
    EXPECT_TRUE(Logged("Overlay: the page called onLoginChange with 4 arguments of 7; ignored"));
    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("ffffffff"), std::string::npos) << line;
    }
}

TEST_F(OverlayNativeFunctionsTest, ASignInReportTellsThePageThenTheConnectionThenSendsTheSavedLogin)
{
    SavedLoginStore::Instance().Write(String(u"user"), String(u"secret"), true);
    Overlay& overlay = Listen(Start());
    FinishLoad();
    ClearCalls();
    CallNative(u"onLoginChange", SignInReport);
    EXPECT_TRUE(connection_->IsLoggedIn());
    EXPECT_EQ(Narrow(connection_->GetAuthToken().ToString()), "1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    ASSERT_EQ(loginChanges_.size(), 1u);
    EXPECT_NE(loginChanges_[0].find(R"("LoggedIn":true)"), std::string::npos);
    EXPECT_EQ(PageCalls(), (std::vector<std::string>{"checkForWarning []", "ShowBootStrapperUI [5]",
                                                     "RequestCloseOverlayFromNative []",
                                                     R"(LoginData ["user","secret","1","0","0"])"}));

    // Reloads put the token into the address.
    overlay.GetWebBrowser()->Reload();
    EXPECT_NE(Narrow(String(Page().GetURL().Spec().Data())).find("authToken=1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
              std::string::npos);

    ClearCalls();
    CallNative(u"requestLoginInfo", u"[]");
    EXPECT_EQ(PageCalls(), std::vector<std::string>{R"(LoginData ["user","secret","1","1","1"])"});
    CallNative(u"onAutoLoginChange", u"[false]");
    std::string text;
    ASSERT_TRUE(ReadSaved(text));
    EXPECT_EQ(text, "user|secret|0");
}

std::string FileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A saved login that cannot be made out would be written again with empty texts: it stays as it is,
// whatever the page sets.
TEST_F(OverlayNativeFunctionsTest, TheAutomaticSignInLeavesASavedLoginItCannotReadAsItIs)
{
    const Settings otherKey([](const char* variable) -> const char* {
        return std::string(variable) == "NX_SAVED_LOGIN_KEY" ? "000102030405060708090a0b0c0d0e0f101112131415161718"
                                                               "191a1b1c1d1e1fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
                                                             : nullptr;
    });
    SavedLoginStore otherStore(otherKey);
    otherStore.SetFolder(Wide(folder_.Path().string() + "/"));
    ASSERT_TRUE(otherStore.Write(String(u"user"), String(u"secret"), true));
    const std::filesystem::path file = folder_.Path() / "LoginInfo.txt";
    const std::string underAnotherKey = FileText(file);
    Start();
    for (const std::string& content : {underAnotherKey, std::string("2|"), std::string("2|00112233")}) {
        SCOPED_TRACE(content);
        std::ofstream(file, std::ios::binary) << content;
        for (const char16_t* flag : {u"[false]", u"[true]"}) {
            CallNative(u"onAutoLoginChange", flag);
            EXPECT_EQ(FileText(file), content);
        }
        EXPECT_TRUE(Logged("Overlay: the saved login cannot be read; it is left as it is"));
    }
    String first;
    String second;
    bool autoLogin = false;
    std::ofstream(file, std::ios::binary) << underAnotherKey;
    EXPECT_EQ(otherStore.ReadLogin(first, second, autoLogin), SavedLoginStore::Found::Login);
    EXPECT_EQ(Narrow(second), "secret") << "readable under its own key still";
}

// The page hears of a login it asked to save that is not in the file, whoever runs the launcher
// (permissions do not stop the superuser): a folder that cannot be made, a file that cannot be
// replaced.
TEST_F(OverlayNativeFunctionsTest, ALoginThatCannotBeSavedIsToldToThePage)
{
    const std::filesystem::path file = folder_.Path() / "file";
    std::ofstream(file) << "not a folder";
    struct Case {
        const char* what;
        std::string folder;
        bool saved;
    };
    const Case cases[] = {
        {"a folder that can hold it", (folder_.Path() / "logins/").string(), true},
        {"a folder below a file", (file / "logins/").string(), false},
        {"a file whose name a folder takes", (folder_.Path() / "taken/").string(), false},
    };
    std::filesystem::create_directories(folder_.Path() / "taken" / "LoginInfo.txt");
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSavedLoginFolder(Wide(c.folder));
        ClearCalls();
        CallNative(u"onLoginInfo", uR"(["user","secret",true])");
        std::string text;
        EXPECT_EQ(ReadSaved(text) ? text : "none", c.saved ? "user|secret|1" : "none");
        EXPECT_EQ(PageCalls(), c.saved ? std::vector<std::string>{}
                                       : std::vector<std::string>{R"(OnNexluminaEventFailure ["LoginInfoNotSaved"])"});
    }
}

// The sign-in report of a token, its JSON text escaped.
String SignInReportWith(const std::u16string& token)
{
    return String(uR"([true,"1-000000000000000000000000000000a1","1-000000000000000000000000000000a2",")") +
           JsonEscape(String(static_cast<uint32_t>(token.size()), token.data())) + uR"(","a@example.com","Gamer",false])";
}

// The token goes on the game's and the relaunch's command lines and into the page's address: one
// that holds what ends an argument there is no token, and the report changes nothing.
TEST_F(OverlayNativeFunctionsTest, ATokenWithABlankAQuoteOrAControlCharacterIsRefusedUnnamed)
{
    const std::u16string refused[] = {
        u"1-x -PROCESSPATH=Other -NXBSDEBUG=true", u" 1-aaaa", u"1-aaaa ", u"1-aa\tbb", u"1-aa\"bb", u"1-aa'bb",
        u"1-aa\nbb", u"1-aa\rbb", u"1-aa\u0001bb", u"1-aa\u007fbb", u"1-aa\u0085bb", u"1-aa\u00a0bb",
        u"1-aa\u2003bb", u"1-aa\u2028bb", u"1-aa\u3000bb",
    };
    for (const std::u16string& token : refused) {
        SCOPED_TRACE(Narrow(JsonEscape(String(static_cast<uint32_t>(token.size()), token.data()))));
        loginChanges_.clear();
        Listen(Start());
        ClearCalls();
        const Os::DebugOutputCapture lines;
        CallNative(u"onLoginChange", SignInReportWith(token).CStr());
        EXPECT_FALSE(connection_->IsLoggedIn());
        EXPECT_TRUE(loginChanges_.empty());
        EXPECT_EQ(PageCalls(), std::vector<std::string>{});
        EXPECT_EQ(lines.Lines(), std::vector<std::string>{
                                     "Overlay: the page reported a sign-in whose token ******** is not a token; ignored"});
        connection_.reset();
    }
}

// A token of characters that an address or a command line treats apart signs in, and stays one value
// of the page's address: in the reload the page's token asks for and in the command line's sign-in.
TEST_F(OverlayNativeFunctionsTest, ATokenOfOddCharactersStaysOneValueOfThePagesAddress)
{
    const std::u16string odd = u"1-a&b=c%d#e?f/g+h\\i\u00e9";
    const std::string encoded = "1-a%26b%3Dc%25d%23e%3Ff%2Fg%2Bh%5Ci%C3%A9";
    Overlay& overlay = Listen(Start());
    CallNative(u"onLoginChange", SignInReportWith(odd).CStr());
    ASSERT_TRUE(connection_->IsLoggedIn());
    const auto address = [this] { return Narrow(String(Page().GetURL().Spec().Data())); };
    overlay.GetWebBrowser()->Reload();
    EXPECT_EQ(address().substr(address().find("&authToken=")), "&authToken=" + encoded) << address();

    overlay.LoginWithAuthToken(Uuid(String(static_cast<uint32_t>(odd.size()), odd.data())));
    const std::string signIn = address();
    EXPECT_EQ(signIn.substr(signIn.find("&authToken=")), "&authToken=" + encoded + "&SteamLOgin=true") << signIn;
    overlay.GetWebBrowser()->SetReloadURLParameter(String(u"authToken"), String(u"1-&x"));
    overlay.GetWebBrowser()->Reload();
    EXPECT_EQ(address().substr(address().find("&authToken=")), "&authToken=1-%26x&SteamLOgin=true") << address();
}

TEST_F(OverlayNativeFunctionsTest, OutsideBootstrapperModeASignInAsksForTheContentContainerAddress)
{
    Standin().Post("webservice/answers", R"({"webObject":"MiscServices","method":"BaseContainerURL",)"
                                         R"("answers":[{"result":"http://127.0.0.1:1/content/"}]})");
    Listen(StartGame());
    CallNative(u"onLoginChange", SignInReport);
    EXPECT_TRUE(PageCallsNamed("ShowBootStrapperUI").empty());
    TickUntil([&] { return !connection_->GetContentContainerUrl().IsEmpty(); });
    EXPECT_EQ(Narrow(connection_->GetContentContainerUrl()), "http://127.0.0.1:1/content/");
    EXPECT_EQ(loginChanges_.size(), 1u);
}

TEST_F(OverlayNativeFunctionsTest, ALostConnectionSignsOutAndIsBoundOnceHoweverOftenThePageLoads)
{
    Listen(Start());
    CallNative(u"connectionLost", u"[]");
    EXPECT_TRUE(loginChanges_.empty()) << "bound only once the page has loaded";
    FinishLoad();
    FinishLoad();
    CallNative(u"onLoginChange", SignInReport);
    loginChanges_.clear();
    CallNative(u"connectionLost", u"[]");
    EXPECT_EQ(loginChanges_.size(), 1u);
    EXPECT_FALSE(connection_->IsLoggedIn());
}

TEST_F(OverlayNativeFunctionsTest, OnlyPagesOfTheOverlaySiteReachTheNativeFunctions)
{
    struct Case {
        const char16_t* url;
        // The origin that the refusal names; none when the call is answered.
        const char* refusedOrigin;
    };
    for (const Case& c : {Case{u"http://127.0.0.1:18470/Overlay/Overlay/?gameId=1", nullptr},
                          Case{u"HTTP://127.0.0.1:18470/elsewhere/", nullptr},
                          Case{u"http://127.0.0.1:18471/Overlay/Overlay/", "http://127.0.0.1:18471"},
                          Case{u"https://127.0.0.1:18470/Overlay/Overlay/", "https://127.0.0.1:18470"},
                          Case{u"http://127.0.0.1:18470@evil.example/Overlay/Overlay/", "http://evil.example"},
                          Case{u"http://evil.example/?http://127.0.0.1:18470/", "http://evil.example"},
                          Case{u"data:text/html,<p>hi</p>", "null"}, Case{u"", "null"}}) {
        SCOPED_TRACE(Narrow(String(c.url)));
        Overlay& overlay = Start();
        Page().SetURL(Engine::WebURL(Engine::WebString(c.url)));
        CallNative(u"Bootstrapper_SetLaunchIsGo", u"[true]");
        EXPECT_EQ(overlay.IsLaunchGo(), c.refusedOrigin == nullptr);
        if (c.refusedOrigin != nullptr) {
            EXPECT_TRUE(Logged(std::string("WebBrowsersManager: the page call Bootstrapper_SetLaunchIsGo from ") +
                               c.refusedOrigin + " was refused"));
        }
        connection_.reset();
    }
}

TEST_F(OverlayNativeFunctionsTest, OnlyAbsoluteWebLinksGoToTheSystemBrowser)
{
    const FakeOpenerPath path(true);
    Start();
    for (const char16_t* json :
         {uR"(["https://example.com/help?a=1"])", uR"(["HTTP://example.com/"])", uR"(["file:///etc/passwd"])",
          uR"x(["javascript:alert(1)"])x", uR"(["//example.com/"])", uR"(["/Overlay/help"])", uR"(["-x"])",
          uR"(["http://"])", u"[7]", u"[]"}) {
        CallNative(u"openDefaultBrowser", json);
    }
    EXPECT_EQ(starter_.Started(),
              (std::vector<std::vector<std::string>>{{path.Opener(), "https://example.com/help?a=1"},
                                                     {path.Opener(), "HTTP://example.com/"}}));
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
