#include "engine/WebString.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "tests/standin/StandinProcess.h"
#include "webui/WebBrowser.h"
#include "webui/WebBrowsersManagerEngine.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <thread>

namespace NexluminaBootStrapper {
namespace {

using Json = nlohmann::json;

constexpr int32_t kWidth = 960;
constexpr int32_t kHeight = 540;
constexpr char kClientKey[] = "0-2393d5b67a56b3a92634504518af907c";
constexpr char kLauncherQuery[] = "?gameId=0-feea21bd71bd722de8546a0884f9d424"
                                  "&clientKey=0-2393d5b67a56b3a92634504518af907c&platform=Windows&IsGameOverlay=false";
constexpr char kUserId[] = "1-00112233445566778899aabbccddeeff";
constexpr char kSessionId[] = "2-ffeeddccbbaa99887766554433221100";
constexpr char kToken[] = "3-0123456789abcdef0123456789abcdef";

// Where the page's fixed layout puts its controls, and the colours of its buttons.
struct Point {
    int32_t x;
    int32_t y;
};
constexpr Point kUserNameField{480, 198};
constexpr Point kPasswordField{480, 254};
constexpr Point kSignInButton{480, 318};
constexpr Point kSignInButtonEdge{336, 318};
constexpr Point kLaunchButton{840, 475};
constexpr Point kLaunchButtonEdge{768, 475};
constexpr Point kCheckFilesButton{660, 475};
constexpr Point kCheckFilesButtonEdge{588, 475};
constexpr uint32_t kReadyBlue = 0xFF4A90D9;
constexpr uint32_t kDisabledGrey = 0xFF555555;
constexpr uint32_t kLaunchGreen = 0xFF2E8B57;

std::string CallLine(const std::string& name, const JsonMemberList* arguments)
{
    std::u16string text;
    if (arguments) {
        arguments->AppendJsonText(text);
    }
    return name + " " + Engine::ToUtf8(text);
}

// The stand-in's overlay page in the launcher's web interface on Chromium, signing in against the
// stand-in's web service; native code is played by recording bindings.
class OverlayPageOnChromium : public testing::Test {
protected:
    OverlayPageOnChromium()
    {
        manager_.SetScreenSize(kWidth, kHeight);
        browser_ = std::make_unique<WebBrowser>(0.0f, 0.0f, 1.0f, 1.0f, false, false, false, String(u"Overlay"), false,
                                                false);
        for (const char* name : {"onLoginChange", "Bootstrapper_SetLaunchIsGo", "BootstrapperVerifyCache"}) {
            bindings_.push_back({this, name});
            browser_->Bind(String(name), &Record, &bindings_.back());
        }
        browser_->Show();
    }

    struct Binding {
        OverlayPageOnChromium* test;
        std::string name;
    };
    static void Record(const JsonMemberList* arguments, void* binding)
    {
        const auto* bound = static_cast<Binding*>(binding);
        bound->test->calls_.push_back(CallLine(bound->name, arguments));
    }

    void Answer(const std::string& method, const Json& answers)
    {
        standin_.Post("webservice/answers",
                      Json{{"webObject", "UserIdentities"}, {"method", method}, {"answers", answers}}.dump());
    }
    // The parsed bodies of the page's calls of that web method.
    std::vector<Json> Calls(const std::string& method) const
    {
        std::vector<Json> calls;
        for (const Json& request : Json::parse(standin_.Get("requests"))) {
            if (request.contains("webMethod") && request["webMethod"].value("method", "") == method) {
                calls.push_back(request["webMethod"]["json"]);
            }
        }
        return calls;
    }

    void LoadPage(const std::string& query)
    {
        browser_->LoadURL(String((standin_.BaseUrl() + "Overlay/Overlay/" + query).c_str()));
        ASSERT_TRUE(Pump([&] { return browser_->IsPageLoaded(); }));
    }
    void CallPage(const char16_t* function, JsonMemberList& arguments)
    {
        browser_->CallJavaScriptFunction(String(), String(function), &arguments);
    }
    // Runs the launcher's frames until done() or, failing, for at most the given seconds.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = Testing::hangLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            manager_.Update();
            manager_.RenderFrame(frame_);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool Shows(Point point, uint32_t colour) const
    {
        const uint8_t* pixel = frame_.pixels + (std::size_t(point.y) * kWidth + std::size_t(point.x)) * 4;
        const uint8_t expected[] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0xFF};
        for (int i = 0; i < 4; ++i) {
            if (std::abs(int(pixel[i]) - int(expected[i])) > 3) {
                return false;
            }
        }
        return true;
    }
    void Click(Point point)
    {
        manager_.InjectMouseMove(point.x, point.y);
        manager_.InjectMouseButton(0, true);
        manager_.InjectMouseButton(0, false);
    }
    void Type(Point field, const std::u16string& text)
    {
        Click(field);
        for (const char16_t character : text) {
            manager_.InjectKeyboardEvent(258, character, 1);
        }
    }

    Standin::StandinProcess standin_;
    WebBrowsersManagerEngine manager_;
    std::unique_ptr<WebBrowser> browser_;
    FrameInfo frame_;
    std::deque<Binding> bindings_;
    std::vector<std::string> calls_;
};

TEST_F(OverlayPageOnChromium, SignsInByNameAndPasswordAndReportsTheSessionToTheLauncher)
{
    const Json session{{"UserIdentityId", kUserId}, {"UserSessionId", kSessionId}, {"AuthenticationToken", kToken},
                       {"Email", "warden@example.invalid"}, {"GamerName", "Warden \"W\""}, {"IsGameAdmin", true}};
    Answer("Authenticate", Json::array({{{"error", {{"Name", "UserNotFoundException"}, {"Message", "No such user"}}}},
                                        {{"result", session}}}));
    LoadPage(kLauncherQuery);
    ASSERT_TRUE(Pump([&] { return Shows(kSignInButtonEdge, kReadyBlue); }));

    Type(kUserNameField, u"warden");
    Type(kPasswordField, u"s3cret");
    Click(kSignInButton);
    // A refused sign-in reports nothing; the button is ready again once the page has the answer.
    ASSERT_TRUE(Pump([&] { return Calls("Authenticate").size() == 1; }));
    ASSERT_TRUE(Pump([&] { return Shows(kSignInButtonEdge, kReadyBlue); }));
    EXPECT_TRUE(calls_.empty()) << testing::PrintToString(calls_);

    // The frame can show the button ready before the page has enabled it again, and a click on the
    // disabled button is lost: click until the page submits (clicks still queued may submit again).
    ASSERT_TRUE(Pump([&] {
        if (Calls("Authenticate").size() < 2) {
            Click(kSignInButton);
        }
        return !calls_.empty();
    })) << testing::PrintToString(Calls("Authenticate"));
    EXPECT_EQ(calls_, std::vector<std::string>{"onLoginChange [true,\"1-00112233445566778899aabbccddeeff\","
                                               "\"2-ffeeddccbbaa99887766554433221100\","
                                               "\"3-0123456789abcdef0123456789abcdef\",\"warden@example.invalid\","
                                               "\"Warden \\\"W\\\"\",true]"});
    for (const Json& call : Calls("Authenticate")) {
        EXPECT_EQ(call["clientKey"], kClientKey);
        EXPECT_EQ(call["params"], Json::array({"warden", "s3cret"}));
    }
}

TEST_F(OverlayPageOnChromium, TheTokenReloadSignsInAndOnlyTheReadiedLaunchButtonAsksForTheLaunch)
{
    Answer("GetByAuthToken", Json::array({{{"result", {{"AuthenticationToken", kToken}, {"UserId", kUserId},
                                                       {"GamerName", "Warden"}, {"UserSessionId", kSessionId}}}}}));
    LoadPage(std::string(kLauncherQuery) + "&authToken=" + kToken + "&SteamLOgin=true");
    ASSERT_TRUE(Pump([&] { return !calls_.empty(); }));
    EXPECT_EQ(calls_, std::vector<std::string>{"onLoginChange [true,\"1-00112233445566778899aabbccddeeff\","
                                               "\"2-ffeeddccbbaa99887766554433221100\","
                                               "\"3-0123456789abcdef0123456789abcdef\",\"\",\"Warden\",false]"});
    ASSERT_EQ(Calls("GetByAuthToken").size(), 1u);
    EXPECT_EQ(Calls("GetByAuthToken")[0]["params"],
              Json::parse(R"([{"Shard":3,"Id":"0123456789abcdef0123456789abcdef"}])"));
    calls_.clear();

    JsonMemberList version;
    version.Add(new JsonMember(String(), int32_t(5)));
    CallPage(u"ShowBootStrapperUI", version);
    ASSERT_TRUE(Pump([&] { return Shows(kLaunchButtonEdge, kDisabledGrey); }));
    Click(kLaunchButton);
    Pump([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(calls_.empty()) << testing::PrintToString(calls_);

    JsonMemberList none;
    CallPage(u"ReadyLaunchButton", none);
    ASSERT_TRUE(Pump([&] { return Shows(kLaunchButtonEdge, kLaunchGreen); }));
    Click(kLaunchButton);
    ASSERT_TRUE(Pump([&] { return !calls_.empty(); }));
    EXPECT_EQ(calls_, std::vector<std::string>{"Bootstrapper_SetLaunchIsGo [true]"});
}

// The page's file check asks the launcher for the cache check, then reports a sign-out and the same
// sign-in again, which has the launcher install anew; Play waits for the launcher to ready it again.
TEST_F(OverlayPageOnChromium, CheckFilesAsksForTheCacheCheckAndThenTheSameSignInAgain)
{
    Answer("GetByAuthToken", Json::array({{{"result", {{"AuthenticationToken", kToken}, {"UserId", kUserId},
                                                       {"GamerName", "Warden"}, {"UserSessionId", kSessionId}}}}}));
    LoadPage(std::string(kLauncherQuery) + "&authToken=" + kToken + "&SteamLOgin=true");
    ASSERT_TRUE(Pump([&] { return !calls_.empty(); }));
    const std::string signIn = calls_.front();
    calls_.clear();
    JsonMemberList version;
    version.Add(new JsonMember(String(), int32_t(5)));
    CallPage(u"ShowBootStrapperUI", version);
    JsonMemberList none;
    CallPage(u"ReadyLaunchButton", none);
    ASSERT_TRUE(
        Pump([&] { return Shows(kLaunchButtonEdge, kLaunchGreen) && Shows(kCheckFilesButtonEdge, kReadyBlue); }));

    Click(kCheckFilesButton);
    ASSERT_TRUE(Pump([&] { return calls_.size() >= 3; }));
    EXPECT_EQ(calls_, (std::vector<std::string>{"BootstrapperVerifyCache []", "onLoginChange [false]", signIn}));
    EXPECT_TRUE(Pump([&] { return Shows(kLaunchButtonEdge, kDisabledGrey); }));
}

} // namespace
} // namespace NexluminaBootStrapper
