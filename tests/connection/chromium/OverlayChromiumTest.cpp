#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "connection/Settings.h"
#include "json/Uuid.h"
#include "net/WebClientCURL.h"
#include "net/WebClientFactory.h"
#include "platform/DebugOutputCapture.h"
#include "tests/standin/StandinProcess.h"
#include "webui/FrameInfo.h"
#include "webui/WebBrowsersManager.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

using Json = nlohmann::json;

constexpr int32_t kWidth = 960;
constexpr int32_t kHeight = 540;
constexpr char kUserId[] = "1-00112233445566778899aabbccddeeff";
constexpr char kSessionId[] = "2-ffeeddccbbaa99887766554433221100";
constexpr char kToken[] = "3-0123456789abcdef0123456789abcdef";
// Where the stand-in page's fixed layout puts its launch button.
constexpr int32_t kLaunchX = 840;
constexpr int32_t kLaunchY = 475;

class CurlClients final : public WebClientFactory {
public:
    WebClient* Create() override { return new WebClientCURL(); }
};

void HearLoginChange(LoginChangeParams* params, void* heard)
{
    static_cast<std::vector<std::string>*>(heard)->push_back(WideToAnsi(params->ToJsonString().CStr()).Get());
}

// The launcher's connection with its overlay on Chromium, against the stand-in platform: its web
// service and its overlay site.
class OverlayOnChromium : public testing::Test {
protected:
    OverlayOnChromium()
    {
        // The start-up asks for the server's clock and waits for it.
        standin_.Post("webservice/answers", R"({"webObject":"MiscServices","method":"GetCurrentTimeUtc",)"
                                            R"("always":{"result":"\/Date(1700000000)\/"}})");
        connection_ = std::make_unique<NexluminaConn>(std::make_unique<CurlClients>(), String(u"c0ffee"),
                                                      String(u"010001"),
                                                      Uuid(String(u"0-2393d5b67a56b3a92634504518af907c")),
                                                      Uuid(String(u"0-feea21bd71bd722de8546a0884f9d424")), -1, 5,
                                                      settings_);
        connection_->GetWebBrowsersManager()->SetScreenSize(kWidth, kHeight);
        connection_->AddLoginChangeListener(&HearLoginChange, &loginChanges_);
    }

    // Runs the launcher's frames until done() or, failing, for at most the given time.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = Testing::hangLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            connection_->Tick(0.016f);
            connection_->GetWebBrowsersManager()->RenderFrame(frame_);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Os::DebugOutputCapture log_;
    Standin::StandinProcess standin_;
    std::string webService_ = standin_.BaseUrl();
    std::string overlaySite_ = standin_.BaseUrl() + "Overlay/Overlay/";
    Settings settings_{[this](const char* variable) -> const char* {
        const std::string name(variable);
        return name == "NX_WEB_SERVICE_URL" ? webService_.c_str()
               : name == "NX_OVERLAY_URL"   ? overlaySite_.c_str()
                                            : nullptr;
    }};
    std::vector<std::string> loginChanges_;
    FrameInfo frame_;
    std::unique_ptr<NexluminaConn> connection_;
};

// The page signs in with the token it is reloaded with, reports it through the bridge, and the
// connection holds the session; the launch button, once readied, asks for the launch.
TEST_F(OverlayOnChromium, TheStandinPageSignsInThroughTheBridgeAndTheConnectionHoldsTheSession)
{
    const Json user{{"AuthenticationToken", kToken}, {"UserId", kUserId}, {"GamerName", "Warden"},
                    {"UserSessionId", kSessionId}};
    standin_.Post("webservice/answers", Json{{"webObject", "UserIdentities"},
                                             {"method", "GetByAuthToken"},
                                             {"answers", Json::array({{{"result", user}}})}}
                                            .dump());
    Overlay& overlay = *connection_->GetOverlay();
    ASSERT_TRUE(Pump([&] { return overlay.IsPageReady(); }));
    connection_->LoginWithAuthToken(Uuid(String(kToken)));
    ASSERT_TRUE(Pump([&] { return connection_->IsLoggedIn(); })) << testing::PrintToString(loginChanges_);
    EXPECT_EQ(WideToAnsi(connection_->GetAuthToken().ToString().CStr()).Get(), std::string(kToken));
    EXPECT_EQ(WideToAnsi(connection_->GetUserIdRef().ToString().CStr()).Get(), std::string(kUserId));
    EXPECT_EQ(loginChanges_, std::vector<std::string>{
                                 R"({"LoggedIn":true,"UserId":"1-00112233445566778899aabbccddeeff",)"
                                 R"("UserSessionId":"2-ffeeddccbbaa99887766554433221100",)"
                                 R"("AuthToken":"3-0123456789abcdef0123456789abcdef","Email":"",)"
                                 R"("GamerName":"Warden","IsGameAdmin":false})"});

    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("0123456789abcdef0123456789abcdef"), std::string::npos) << "the token is logged: " << line;
    }

    overlay.ReadyLaunchButton();
    WebBrowsersManager& manager = *connection_->GetWebBrowsersManager();
    // Clicks until the page has enabled its button and asked for the launch.
    ASSERT_TRUE(Pump([&] {
        manager.InjectMouseMove(kLaunchX, kLaunchY);
        manager.InjectMouseButton(0, true);
        manager.InjectMouseButton(0, false);
        return overlay.IsLaunchGo();
    }));
}

} // namespace
} // namespace NexluminaBootStrapper
