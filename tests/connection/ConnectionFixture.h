#pragma once

#include "base/TextConversion.h"
#include "connection/NexluminaConn.h"
#include "connection/Settings.h"
#include "engine/ScriptedWebCore.h"
#include "net/WebClientCURL.h"
#include "net/WebClientFactory.h"
#include "platform/Clock.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"
#include "steam/FakeSteamClient.h"
#include "tests/standin/StandinEventsServer.h"
#include "tests/net/TestConnection.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/HangLimit.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper::Testing {

inline String Wide(const std::string& text)
{
    return String(text.c_str());
}

// Makes libcurl clients, knows which are in flight, and tells a flag when it is destroyed.
class WatchedClientFactory final : public CountingClientFactory {
public:
    explicit WatchedClientFactory(int& destroyed) : destroyed_(destroyed) {}
    ~WatchedClientFactory() override { ++destroyed_; }

private:
    int& destroyed_;
};

// A connection of the launcher's kind against one stand-in per suite (reset before each test),
// on the scripted web engine, a fake Steam client and a manual clock.
class ConnectionTest : public testing::Test {
protected:
    static constexpr char16_t ClientKey[] = u"3-0123456789abcdef0123456789abcdef";
    static constexpr char16_t GameId[] = u"2-00000000000000000000000000000abc";
    static constexpr char16_t TokenA[] = u"1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    static constexpr char16_t TokenB[] = u"1-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    static constexpr char16_t UserA[] = u"1-000000000000000000000000000000a1";
    static constexpr char16_t SessionA[] = u"1-000000000000000000000000000000a2";

    static void SetUpTestSuite() { standin_ = std::make_unique<Standin::StandinProcess>(); }
    static void TearDownTestSuite() { standin_.reset(); }

    ConnectionTest()
        : previousMaker_(Engine::WebCore::SetMaker(
              [](const Engine::WebConfig&) { return std::make_unique<Engine::ScriptedWebCore>(); })),
          settings_([this](const char* variable) -> const char* {
              return std::string(variable) == "NX_WEB_SERVICE_URL" ? baseUrl_.c_str() : nullptr;
          })
    {
        standin_->Post("reset", "{}");
        // The start-up asks for the server's clock and waits for it.
        standin_->Post("webservice/answers",
                       R"({"webObject":"MiscServices","method":"GetCurrentTimeUtc","always":{"result":"\/Date(1700000000)\/"}})");
    }
    ~ConnectionTest() override
    {
        connection_.reset();
        Engine::WebCore::SetMaker(std::move(previousMaker_));
    }

    static const Standin::StandinProcess& Standin() { return *standin_; }

    NexluminaConn& Connect()
    {
        auto factory = std::make_unique<WatchedClientFactory>(factoriesDestroyed_);
        factory_ = factory.get();
        connection_ = std::make_unique<NexluminaConn>(std::move(factory), String(u"c0ffee"), String(u"010001"),
                                                      Uuid(String(ClientKey)), Uuid(String(GameId)), -1, 5, settings_);
        // The overlay's page answers page calls on its global object.
        Engine::ScriptedWebView* content = Core().Views().at(0);
        content->SetScriptResult(u"window", content->PageObject(u"window"));
        return *connection_;
    }
    Engine::ScriptedWebCore& Core() { return *static_cast<Engine::ScriptedWebCore*>(Engine::WebCore::Instance()); }
    // The page functions called on the overlay's page, each as "Name [arguments]".
    std::vector<std::string> PageCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& call : Core().Views().at(0)->Calls()) {
            if (call.rfind("Invoke window.", 0) == 0) {
                calls.push_back(call.substr(14));
            }
        }
        return calls;
    }
    // The bodies of the web-method calls that reached the stand-in, in arrival order.
    std::vector<std::string> WebCalls() const
    {
        std::vector<std::string> calls;
        const int count = standin_->RequestCount();
        for (int i = 0; i < count; ++i) {
            calls.push_back(standin_->RequestField(i, "plaintext"));
        }
        return calls;
    }
    std::vector<std::string> WebCallsOf(const std::string& webObject, const std::string& method) const
    {
        std::vector<std::string> calls = WebCalls();
        std::erase_if(calls, [&](const std::string& call) {
            return call.find("\"webObject\":\"" + webObject + "\"") == std::string::npos ||
                   call.find("\"method\":\"" + method + "\"") == std::string::npos;
        });
        return calls;
    }
    bool Logged(const std::string& line) const
    {
        const auto lines = log_.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    void SignIn(const char16_t* token, const char16_t* user = UserA, const char16_t* session = SessionA)
    {
        LoginChangeParams params(true, String(user), String(session), String(token), String(u"a@example.com"),
                                 String(u"Gamer"), false);
        connection_->FireLoginChange(&params);
    }
    void SignOut()
    {
        LoginChangeParams params;
        connection_->FireLoginChange(&params);
    }

    // Ticks the connection, with the clock moving on a frame a tick, until the condition holds;
    // fails when it never does. Between ticks the transfers in flight get real time, up to 16 ms
    // as a poll once waited, so that the stand-in answers within a request's time on the clock
    // however slow the machine; with none in flight, a millisecond.
    template <class Condition>
    void TickUntil(const Condition& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the connection did not get there";
            connection_->Tick(0.033f);
            if (factory_ == nullptr || !factory_->WaitForActivity(0.016f)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            clock_.Advance(0.033);
        }
    }

    Os::ManualClock clock_{500.0};
    Os::ScopedTimeSource timeSource_{clock_};
    Os::DebugOutputCapture log_;
    FakeSteamClient steam_;
    ScopedSteamClient scopedSteam_{steam_};
    std::string baseUrl_ = standin_->BaseUrl();
    Engine::WebCore::Maker previousMaker_;
    Settings settings_;
    int factoriesDestroyed_ = 0;
    WatchedClientFactory* factory_ = nullptr;
    std::unique_ptr<NexluminaConn> connection_;

private:
    static inline std::unique_ptr<Standin::StandinProcess> standin_;
};

} // namespace NexluminaBootStrapper::Testing
