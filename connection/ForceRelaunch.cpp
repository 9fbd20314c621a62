#include "connection/ForceRelaunch.h"

#include "base/DebugLog.h"
#include "base/LaunchProcess.h"
#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "files/LocalFileManager.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "proxies/ImmediateMessagesProxy.h"

#include <algorithm>
#include <cmath>

namespace NexluminaBootStrapper {
namespace {

// In bootstrapper mode the countdown ends in the next tick, whose frame time is longer.
constexpr float BootStrapperCountdown = 0.00001f;

int32_t WholeSecondsLeft(float countdown)
{
    return static_cast<int32_t>(std::ceil(countdown));
}

} // namespace

ForceRelaunch::ForceRelaunch(NexluminaConn& connection) : connection_(connection) {}

ForceRelaunchState* ForceRelaunch::State() const
{
    return &connection_.GetImmediateMessagesProxy()->GetForceRelaunchState();
}

void ForceRelaunch::StartForceRelaunchListening()
{
    connection_.GetImmediateMessagesProxy()->AddForceRelaunchClientNotificationListener(
        &OnForceRelaunchClientNotification, &connection_);
    State()->relaunchCountdown = ForceRelaunchState::NoCountdown;
}

void ForceRelaunch::OnForceRelaunchClientNotification(ForceRelaunchClientNotification* notice, void* userData)
{
    if (notice != nullptr) {
        ForceRelaunch(*static_cast<NexluminaConn*>(userData)).Accept(*notice);
    }
}

void ForceRelaunch::Accept(const ForceRelaunchClientNotification& notice)
{
    const bool bootStrapper = connection_.IsBootStrapper();
    const int32_t version =
        bootStrapper ? RemoteFileSystemInstaller::GetTargetMajorVersion() : connection_.GetGameMajorVersion();
    ForceRelaunchState& state = *State();
    if (version <= 0 || version < notice.MinVersion || version > notice.MaxVersion ||
        state.relaunchCountdown > 0.0f || state.quietSecondsLeft > 0.0f) {
        return;
    }
    state.relaunchCountdown = bootStrapper ? BootStrapperCountdown : static_cast<float>(notice.CountDownTime);
    state.countdownMessage = notice.CountDownMessage;
    state.finalMessage = notice.FinalMessage;
    ShowRelaunchStatus(notice.CountDownMessage, notice.CountDownTime);
    if (!bootStrapper) {
        // Only the first accepted notice counts for a game's connection.
        connection_.GetImmediateMessagesProxy()->RemoveForceRelaunchClientNotificationListener(
            &OnForceRelaunchClientNotification);
    }
}

void ForceRelaunch::TickForceRelaunch(float dt)
{
    ForceRelaunchState& state = *State();
    state.quietSecondsLeft = std::max(state.quietSecondsLeft - dt, 0.0f);
    if (!(state.relaunchCountdown > 0.0f)) {
        return;
    }
    const int32_t before = WholeSecondsLeft(state.relaunchCountdown);
    state.relaunchCountdown = std::max(state.relaunchCountdown - dt, 0.0f);
    const int32_t after = WholeSecondsLeft(state.relaunchCountdown);
    if (after < before && after > 0) {
        ShowRelaunchStatus(state.countdownMessage, after);
    }
    if (state.relaunchCountdown == 0.0f) {
        Relaunch();
    }
}

void ForceRelaunch::Relaunch()
{
    ShowRelaunchStatus(State()->finalMessage, 0);
    String path;
    if (LocalFileManager::ReadTextFile(path, connection_.GetGameDataFolder() + LauncherPathFile) && !path.IsEmpty()) {
        LaunchProcessWithArgs(path, String(),
                              QuoteArgument(String(AuthTokenOption) + connection_.GetAuthToken().ToString()));
    } else {
        DebugLog("ForceRelaunch: no program is recorded in LauncherPath; none is started");
    }
    State()->quietSecondsLeft = RelaunchQuietSeconds;
    if (RemoteFileSystem* fileSystem = connection_.GetRemoteFileSystem(); fileSystem != nullptr) {
        fileSystem->GetInfo()->Reset();
    }
    connection_.GetImmediateMessagesProxy()->FireForceRelaunchNow();
}

void ForceRelaunch::ShowRelaunchStatus(const String& text, int32_t seconds)
{
    if (!connection_.IsBootStrapper() && connection_.HasOverlay()) {
        connection_.GetOverlay()->OnForceRelaunchStatusChanged(text, seconds);
    }
}

bool ForceRelaunch::IsCountdownIdle() const
{
    return State()->relaunchCountdown == 0.0f;
}

} // namespace NexluminaBootStrapper
