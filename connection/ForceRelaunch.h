#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class ForceRelaunchClientNotification;
class NexluminaConn;
struct ForceRelaunchState;

// The connection's answer to the platform's forced relaunch of the game version that is installed
// or installing: a countdown, kept on the ImmediateMessages proxy, that the connection's tick runs
// down; at zero the program recorded in the game data folder's "LauncherPath" starts with the
// user's token, the allowed versions are asked for again and ForceRelaunchNow fires. In
// bootstrapper mode the count is a mere instant and the page is not told. One relaunch at a time:
// a notice that comes while a countdown runs, or within a minute of a relaunch's program start,
// starts nothing (the page still hears of it with every other event). Main thread only.
class ForceRelaunch {
public:
    // How long the program of a relaunch counts as just started.
    static constexpr float RelaunchQuietSeconds = 60.0f;
    // The file in the game data folder that holds the path of the program to start.
    static constexpr char16_t LauncherPathFile[] = u"LauncherPath";
    // The option of that program's command line that carries the token.
    static constexpr char16_t AuthTokenOption[] = u"-NEXLUMINAAUTHTOKEN=";

    explicit ForceRelaunch(NexluminaConn& connection);

    // Listens to the platform's notice; the connection's start-up calls it once.
    void StartForceRelaunchListening();
    // The notice's listener; userData is the connection.
    static void OnForceRelaunchClientNotification(ForceRelaunchClientNotification* notice, void* userData);
    // Every frame, with the frame time in seconds.
    void TickForceRelaunch(float dt);
    // The countdown's text and seconds to the page, outside bootstrapper mode.
    void ShowRelaunchStatus(const String& text, int32_t seconds);
    // A countdown has run out: the overlay does not open any more.
    bool IsCountdownIdle() const;

private:
    void Accept(const ForceRelaunchClientNotification& notice);
    void Relaunch();
    ForceRelaunchState* State() const;

    NexluminaConn& connection_;
};

} // namespace NexluminaBootStrapper
