#include "launcher/Launcher.h"
#include "launcher/LauncherProgram.h"
#include "steam/SteamClient.h"

int main(int argc, char** argv)
{
    using namespace NexluminaBootStrapper;
    // Once, before anything else; the Steam sign-in asks whether it succeeded.
    CurrentSteamClient().Initialize();
    // The launcher ends with this function, before the program's static objects, so that no thread
    // of its installer or connection is still running while they go.
    Launcher launcher;
    return RunLauncherProgram(argc, argv, launcher);
}
