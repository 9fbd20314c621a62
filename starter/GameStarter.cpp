#include "starter/GameStarter.h"

#include "starter/Elevation.h"
#include "starter/FixedText.h"
#include "starter/GameSearch.h"
#include "starter/ProcessStart.h"
#include "starter/RedistRegistry.h"
#include "starter/StarterLocation.h"
#include "starter/StarterErrors.h"

namespace NexluminaBootStrapper {

namespace {

using ArgumentText = FixedText<MAX_PATH>;

// The installer starts the game itself once it is done: it is told which and with what, each one
// quoted argument, so that nothing in the command line can pose as an argument of its own.
DWORD StartInstaller(const wchar_t* directory, const wchar_t* gamePath, const wchar_t* commandLine) {
    FixedText<MAX_PATH> installerPath;
    if (!installerPath.Append(directory) || !installerPath.Append(L"\\..\\Redist\\UE3Redist.exe")) {
        return TooLong(L"installer path");
    }
    ArgumentText arguments;
    if (!arguments.Append(L"-gamebinary ") || !arguments.AppendQuoted(gamePath) ||
        !arguments.Append(L" -passthroughargs ") || !arguments.AppendQuoted(commandLine)) {
        return TooLong(L"installer arguments");
    }
    return StartProcess(installerPath.Text(), arguments.Text(), false);
}

// The elevated copy runs the same steps and, as an administrator, starts the installer.
DWORD RestartElevated(const wchar_t* starterPath, const wchar_t* commandLine) {
    ArgumentText arguments;
    if (!arguments.Append(commandLine)) {
        return TooLong(L"elevation arguments");
    }
    return RunElevated(starterPath, arguments.Text());
}

} // namespace

DWORD RunGameStarter(HMODULE starter, const wchar_t* commandLine) {
    StarterLocation location;
    if (const DWORD error = location.Read(starter)) {
        return error;
    }
    GamePath gamePath;
    if (const DWORD error = FindGamePath(location.Directory(), gamePath)) {
        return error;
    }
    if (IsRedistInstalled()) {
        return StartProcess(gamePath.Text(), commandLine, true);
    }
    if (IsUserAdministrator()) {
        return StartInstaller(location.Directory(), gamePath.Text(), commandLine);
    }
    return RestartElevated(location.Path(), commandLine);
}

} // namespace NexluminaBootStrapper
