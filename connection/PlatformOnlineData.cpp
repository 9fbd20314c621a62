#include "connection/PlatformOnlineData.h"

#include "base/TextConversion.h"
#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "json/JsonText.h"
#include "records/UserIdentityRecords.h"
#include "steam/SteamClient.h"

namespace NexluminaBootStrapper {
String PlatformOnlineData::ExternalAuthenticationEndedParams::ToJsonString() const
{
    return String(u"{\"Success\":") + JsonText(Success) + u"}";
}

void PlatformOnlineData::EndExternalAuthentication(bool failed, const unsigned char* block, int32_t blockLength,
                                                   const String& accountId, const String& accountId2,
                                                   const String& displayName, const String& displayName2,
                                                   int32_t accountType, const String& extra1, const String& extra2)
{
    if (Overlay* overlay = connection_.GetOverlay()) {
        overlay->ExternalAuthentication(failed, block, blockLength, accountId, accountId2, displayName, displayName2,
                                        accountType, extra1, extra2);
    }
}

void PlatformOnlineData::AddExternalAuthenticationEndedListener(
    EventCallback<ExternalAuthenticationEndedParams> callback, void* userData)
{
    externalAuthenticationEndedListeners_.Add(callback, userData);
}

void PlatformOnlineData::RemoveExternalAuthenticationEndedListener(
    EventCallback<ExternalAuthenticationEndedParams> callback)
{
    externalAuthenticationEndedListeners_.Remove(callback);
}

void PlatformOnlineData::FireExternalAuthenticationEnded(const ExternalAuthenticationEndedParams& params)
{
    ExternalAuthenticationEndedParams copy(params.Success);
    externalAuthenticationEndedListeners_.Fire(&copy);
}

void PlatformOnlineData::FireExternalAuthenticationEnded()
{
    FireExternalAuthenticationEnded(ExternalAuthenticationEndedParams(false));
}

void PlatformOnlineData::OnExternalSignInResult(LoginUserInfo* result, void* userData)
{
    auto& self = *static_cast<PlatformOnlineData*>(userData);
    if (result == nullptr) {
        self.FireExternalAuthenticationEnded();
        return;
    }
    LoginChangeParams params(true, result->UserId, result->UserSessionId, result->AuthenticationToken.ToString(),
                             result->Email, result->GamerName, result->IsGameAdmin);
    self.connection_.FireLoginChange(&params);
    self.FireExternalAuthenticationEnded(ExternalAuthenticationEndedParams(true));
}

void PlatformOnlineData::OnExternalSignInFailure(MethodCallException*, void* userData)
{
    static_cast<PlatformOnlineData*>(userData)->FireExternalAuthenticationEnded();
}

void PlatformOnlineDataPC::StartExternalAuthentication()
{
    SteamClient& steam = CurrentSteamClient();
    if (!steam.IsInitialized()) {
        EndExternalAuthentication(true, nullptr, 0, String(), String(), String(), String(), 0, String(), String());
        return;
    }
    const String steamId = UInt64ToString(steam.GetUserId());
    const String personaName(Utf8ToWide(steam.GetPersonaName().c_str()).Get());
    EndExternalAuthentication(false, nullptr, 0, steamId, steamId, personaName, personaName, 2, String(), String());
}

std::unique_ptr<PlatformOnlineData> CreatePlatformOnlineData(NexluminaConn& connection)
{
    return std::make_unique<PlatformOnlineDataPC>(connection);
}

} // namespace NexluminaBootStrapper
