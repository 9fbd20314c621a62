// The page calls that native code makes on the overlay's page, and the status mirror that decides
// when the launcher's status reaches it.
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "connection/Overlay.h"
#include "connection/PageArguments.h"
#include "connection/SavedLoginStore.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "records/Event.h"

namespace NexluminaBootStrapper {
namespace {

bool SameTextIgnoringCase(const String& a, const String& b)
{
    return WideCompareNoCase(a.CStr(), b.CStr()) == 0;
}

const char16_t* FlagText(bool flag)
{
    return flag ? u"1" : u"0";
}

// {"ParametersTypeName": the name, "Parameters": a copy of the record, or an empty object}.
JsonObject* EventObject(const Event& event)
{
    auto wrapper = std::make_unique<JsonObject>();
    wrapper->AddMember(new JsonMember(String(u"ParametersTypeName"), event.ParametersTypeName));
    wrapper->AddMember(new JsonMember(String(u"Parameters"), new JsonObject(event.Parameters)));
    return wrapper.release();
}

} // namespace

void Overlay::SetStatusText(const String& text, bool force)
{
    if (!force && SameTextIgnoringCase(text, statusText_)) {
        return;
    }
    statusText_ = text;
    if (IsPageReady()) {
        OnBootStrapperStatusChanged();
    }
}

void Overlay::SetProgressBytes(uint64_t total, uint64_t done)
{
    if (total == bytesTotal_ && done == bytesDone_) {
        return;
    }
    bytesTotal_ = total;
    bytesDone_ = done;
    BootStrapperProgressByteChanged();
}

void Overlay::SetProgress(float fraction, bool minimumInstalled)
{
    // A NaN never equals itself, so it always counts as a change.
    if (fraction == progress_) {
        return;
    }
    progress_ = fraction;
    minimumInstalled_ = minimumInstalled;
    BootStrapperProgressChanged();
}

void Overlay::SetGameVersionText(const String& text)
{
    if (SameTextIgnoringCase(text, gameVersionText_)) {
        return;
    }
    gameVersionText_ = text;
    BootStrapperGameVersion();
}

void Overlay::ShowBootStrapperConfirmation(const String& text, bool force)
{
    if (!force && SameTextIgnoringCase(text, statusText_)) {
        return;
    }
    statusText_ = text;
    CallPageFunction(u"ShowBootStrapperConfirmation", PageArguments(statusText_));
}

void Overlay::OnBootStrapperStatusChanged()
{
    CallPageFunction(u"OnBootStrapperStatusChanged", PageArguments(statusText_));
}

void Overlay::BootStrapperProgressByteChanged()
{
    // The page takes the total as a 32-bit number (larger totals wrap) and the done count as text.
    CallPageFunction(u"BootStrapperProgressByteChanged",
                     PageArguments(static_cast<int32_t>(static_cast<uint32_t>(bytesTotal_)),
                                   UInt64ToString(bytesDone_)));
}

void Overlay::BootStrapperProgressChanged()
{
    CallPageFunction(u"BootStrapperProgressChanged", PageArguments(progress_, minimumInstalled_));
}

void Overlay::BootStrapperGameVersion()
{
    CallPageFunction(u"BootStrapperGameVersion", PageArguments(gameVersionText_));
}

void Overlay::ReadyLaunchButton()
{
    CallPageFunction(u"ReadyLaunchButton", PageArguments());
}

void Overlay::SendLoginData(bool first, bool second)
{
    String firstText;
    String secondText;
    bool autoLogin = false;
    if (!SavedLoginStore::Instance().Read(firstText, secondText, autoLogin)) {
        return;
    }
    CallPageFunction(u"LoginData", PageArguments(firstText, secondText, FlagText(autoLogin), FlagText(first),
                                                 FlagText(second)));
}

void Overlay::SaveLoginInfo(const String& first, const String& second, bool autoLogin)
{
    if (!SavedLoginStore::Instance().Write(first, second, autoLogin)) {
        OnNexluminaEventFailure(String(LoginNotSavedFailure));
    }
}

void Overlay::SetAutoLogin(bool autoLogin)
{
    String first;
    String second;
    bool previous = false;
    switch (SavedLoginStore::Instance().ReadLogin(first, second, previous)) {
    case SavedLoginStore::Found::None:
        break;
    case SavedLoginStore::Found::Unreadable:
        // Rewritten, it would hold empty texts: the login saved under another key would be lost.
        DebugLog("Overlay: the saved login cannot be read; it is left as it is");
        break;
    case SavedLoginStore::Found::Login:
        SaveLoginInfo(first, second, autoLogin);
        break;
    }
}

void Overlay::ExternalAuthentication(bool failed, const unsigned char* block, int32_t blockLength,
                                     const String& accountId, const String& accountId2, const String& displayName,
                                     const String& displayName2, int32_t accountType, const String& extra1,
                                     const String& extra2)
{
    const String blockText =
        block != nullptr && blockLength > 0 ? BytesToHexString(block, static_cast<uint32_t>(blockLength)) : String();
    CallPageFunction(u"ExternalAuthentication",
                     PageArguments(failed, static_cast<float>(GetTimeSeconds()), blockText, accountId, accountId2,
                                   displayName, displayName2, accountType, extra1, extra2));
}

void Overlay::OnNexluminaEvent(const Event& event)
{
    CallPageFunction(u"OnNexluminaEvent", PageArguments(EventObject(event)));
}

void Overlay::OnNexluminaEvents(const Event* const* events, uint32_t count)
{
    auto list = std::make_unique<JsonMemberList>();
    for (uint32_t i = 0; i < count; ++i) {
        list->Add(new JsonMember(String(), EventObject(*events[i])));
    }
    CallPageFunction(u"OnNexluminaEvents", PageArguments(list.release()));
}

void Overlay::OnNexluminaEventFailure(const String& name)
{
    CallPageFunction(u"OnNexluminaEventFailure", PageArguments(name));
}

void Overlay::OnForceRelaunchStatusChanged(const String& text, int32_t seconds)
{
    CallPageFunction(u"OnForceRelaunchStatusChanged", PageArguments(text, seconds));
}

void Overlay::ShowInAppPurchaseBuyCredit(int32_t amount, const String& first, const String& second)
{
    Open();
    CallPageFunction(u"ShowInAppPurchaseBuyCredit", PageArguments(amount, first, second));
}

void Overlay::OpenInAppPurchaseConfirmationView(const String& first, int32_t amount, const String& second,
                                                const String& third)
{
    Open();
    CallPageFunction(u"OpenInAppPurchaseConfirmationView", PageArguments(first, amount, second, third));
}

void Overlay::ShowGameSessionDialogByName(const String& name, const Uuid& gameSession)
{
    CallPageFunction(u"ShowGameSessionDialogByName",
                     PageArguments(name, static_cast<int32_t>(gameSession.GetShard()), gameSession.GetId()));
}

void Overlay::DisableNotification()
{
    CallPageFunction(u"DisableNotification");
}

void Overlay::EnableNotification()
{
    CallPageFunction(u"EnableNotification");
}

void Overlay::ShowSessions(int32_t number, const String& first, const String& second)
{
    CallPageFunction(u"ShowSessions", PageArguments(number, first, second));
}

void Overlay::ShowOverlayLeaderboardByName(const String& name)
{
    CallPageFunction(u"ShowOverlayLeaderboardByName", PageArguments(name));
}

void Overlay::ShowOverlayPlayerProfile(const String& text)
{
    CallPageFunction(u"ShowOverlayPlayerProfile", PageArguments(text));
}

void Overlay::ReportPlayer(const String& text)
{
    CallPageFunction(u"ReportPlayer", PageArguments(text));
}

void Overlay::ResetToDefaultPicture(const String& text)
{
    CallPageFunction(u"ResetToDefaultPicture", PageArguments(text));
}

void Overlay::AdminChangeGamerName(const String& first, const String& second)
{
    CallPageFunction(u"AdminChangeGamerName", PageArguments(first, second));
}

void Overlay::BuyCreditPackByID(int32_t id)
{
    CallPageFunction(u"BuyCreditPackByID", PageArguments(id));
}

void Overlay::CallPageFunction(const char16_t* name, std::unique_ptr<JsonMemberList> arguments)
{
    overlayBrowser_->CallJavaScriptFunction(String(), String(name), arguments.get());
}

} // namespace NexluminaBootStrapper
