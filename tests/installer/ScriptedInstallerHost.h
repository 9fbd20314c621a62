#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "installer/InstallerHost.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The installer host of the tests: every request is recorded with its callbacks, and the test
// ends it later with Succeed or Fail, as the connection's task pump would on the main thread.
class ScriptedInstallerHost final : public InstallerHost {
public:
    struct Call {
        std::string method;
        Uuid gameId;
        String platform;
        int32_t bootStrapperVersion = -1;
        PlatformCallback onPlatform = nullptr;
        VersionListCallback onVersions = nullptr;
        WebMethodErrorCallback onError = nullptr;
        void* userData = nullptr;
        bool answered = false;
    };

    explicit ScriptedInstallerHost(int32_t bootStrapperVersion = 5) : bootStrapperVersion_(bootStrapperVersion) {}

    const Uuid& GetGameIdRef() const override { return gameId_; }
    String BuildPlatformParams() const override { return String(u"Windows"); }
    bool IsBootStrapper() const override { return bootStrapperVersion_ >= 0; }
    int32_t GetBootStrapperVersion() const override { return bootStrapperVersion_; }

    void GetPlatformAsync(const Uuid& gameId, const String& platform, PlatformCallback onSuccess,
                          WebMethodErrorCallback onError, void* userData) override
    {
        calls_.push_back({"GetPlatform", gameId, platform, -1, onSuccess, nullptr, onError, userData});
    }
    void GetAllowedGameVersionsAsync(const Uuid& gameId, const String& platform, VersionListCallback onSuccess,
                                     WebMethodErrorCallback onError, void* userData) override
    {
        calls_.push_back({"GetAllowedGameVersions", gameId, platform, -1, nullptr, onSuccess, onError, userData});
    }
    void GetAllowedGameVersionsForBootStrapperAsync(const Uuid& gameId, const String& platform,
                                                    int32_t bootStrapperVersion, VersionListCallback onSuccess,
                                                    WebMethodErrorCallback onError, void* userData) override
    {
        calls_.push_back({"GetAllowedGameVersionsForBootStrapper", gameId, platform, bootStrapperVersion, nullptr,
                          onSuccess, onError, userData});
    }

    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<std::string> Methods() const
    {
        std::vector<std::string> methods;
        for (const Call& call : calls_) {
            methods.push_back(call.method);
        }
        return methods;
    }

    // Ends the oldest unanswered call of that method with the record (null for a result that was
    // no object), which is deleted when the callback returns.
    void SucceedPlatform(const GamePlatform* platform)
    {
        Call& call = Next("GetPlatform");
        call.answered = true;
        const std::unique_ptr<GamePlatform> record(platform != nullptr ? new GamePlatform(*platform) : nullptr);
        call.onPlatform(record.get(), call.userData);
    }
    void SucceedVersions(const std::string& method, const Array<GameVersionData>& versions)
    {
        Call& call = Next(method);
        call.answered = true;
        Array<GameVersionData> list = versions;
        call.onVersions(&list, call.userData);
    }
    void Fail(const std::string& method, const String& message)
    {
        Call& call = Next(method);
        call.answered = true;
        MethodCallException error(message);
        call.onError(&error, call.userData);
    }

private:
    Call& Next(const std::string& method)
    {
        for (Call& call : calls_) {
            if (call.method == method && !call.answered) {
                return call;
            }
        }
        throw std::logic_error("no unanswered " + method + " call");
    }

    Uuid gameId_{1, String(u"0123456789abcdef0123456789abcdef")};
    int32_t bootStrapperVersion_;
    std::vector<Call> calls_;
};

} // namespace NexluminaBootStrapper::Testing
