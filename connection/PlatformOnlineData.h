#pragma once

#include "base/ListenerList.h"
#include "base/String.h"
#include "connection/ConnectionNoticeParams.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class LoginUserInfo;
class MethodCallException;
class NexluminaConn;

// The sign-in of the user with the account of the platform that the launcher runs under: the page
// asks for it, and the account's identity goes back to the page, which completes the sign-in
// against the web service. Main thread only.
class PlatformOnlineData {
public:
    class ExternalAuthenticationEndedParams final : public ConnectionNoticeParams {
    public:
        explicit ExternalAuthenticationEndedParams(bool success = false) : Success(success) {}
        String GetTypeName() const override { return String(u"ExternalAuthenticationEndedParams"); }
        String ToJsonString() const override;

        bool Success;
    };

    explicit PlatformOnlineData(NexluminaConn& connection) : connection_(connection) {}
    PlatformOnlineData(const PlatformOnlineData&) = delete;
    PlatformOnlineData& operator=(const PlatformOnlineData&) = delete;
    virtual ~PlatformOnlineData() = default;

    // Reads the account's identity and hands it to the page in the same frame.
    virtual void StartExternalAuthentication() = 0;
    virtual bool Query() { return false; }

    // The page's "ExternalAuthentication" with the identity, or with failed set and nothing else.
    void EndExternalAuthentication(bool failed, const unsigned char* block, int32_t blockLength,
                                   const String& accountId, const String& accountId2, const String& displayName,
                                   const String& displayName2, int32_t accountType, const String& extra1,
                                   const String& extra2);

    void AddExternalAuthenticationEndedListener(EventCallback<ExternalAuthenticationEndedParams> callback,
                                                void* userData);
    void RemoveExternalAuthenticationEndedListener(EventCallback<ExternalAuthenticationEndedParams> callback);
    void FireExternalAuthenticationEnded(const ExternalAuthenticationEndedParams& params);
    void FireExternalAuthenticationEnded();

    // Callbacks of a sign-in with the identity through the web service; userData is the object.
    // A result signs the user in through the connection's login change.
    static void OnExternalSignInResult(LoginUserInfo* result, void* userData);
    static void OnExternalSignInFailure(MethodCallException* error, void* userData);

protected:
    NexluminaConn& connection_;

private:
    ListenerList<ExternalAuthenticationEndedParams> externalAuthenticationEndedListeners_;
};

// The Steam account's sign-in, through the Steam client layer.
class PlatformOnlineDataPC final : public PlatformOnlineData {
public:
    using PlatformOnlineData::PlatformOnlineData;

    // Without an initialised Steam client: failed, every text empty and account type 0. Otherwise
    // the Steam id in decimal as both account ids, the persona name as both display names and
    // account type 2.
    void StartExternalAuthentication() override;
};

std::unique_ptr<PlatformOnlineData> CreatePlatformOnlineData(NexluminaConn& connection);

} // namespace NexluminaBootStrapper
