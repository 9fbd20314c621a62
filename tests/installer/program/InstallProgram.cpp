// Installs one allowed version into a folder, as the launcher would, and ends: 0 once the install
// is complete, 1 when it stopped, 2 for wrong arguments. The kill tests start it and end it at
// chosen moments: with a peer hold's folder and a staged file's path, the install stops once that
// file stands with content, and the program comes to the hold.
//
// Usage: installer_install_program FOLDER MAJOR MINOR STORAGE_URL UPDATE_GUID [HOLD STAGED_FILE]
#include "base/TextConversion.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/installer/program/StagedFileHold.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: %s FOLDER MAJOR MINOR STORAGE_URL UPDATE_GUID [HOLD STAGED_FILE]\n", argv[0]);
        return 2;
    }
    // Armed before the install's threads start, which it holds.
    std::unique_ptr<StagedFileHold> hold;
    if (argc == 8) {
        hold = std::make_unique<StagedFileHold>(argv[7], argv[6]);
        if (!hold->Arm()) {
            std::fprintf(stderr, "%s: the kernel offers no system-call listener\n", argv[0]);
            return 2;
        }
    }
    // A clock that nobody moves: no timer of the install (a connection's inactivity, a transfer's
    // watchdog) runs out because a loaded machine runs the install or the stand-in slowly; only
    // the limit below, which ends a hang, runs on the system's clock.
    ManualTime time(1000.0);
    const ManualTime::OnlyAdvanceMovesIt held(time);
    InstallerRun run(String((std::string(argv[1]) + "/").c_str()));
    run.Allow(AllowedVersion(std::atoi(argv[2]), std::atoi(argv[3]), String(argv[4]), String(argv[5])));
    const int32_t state = run.Install(std::chrono::minutes(2));
    std::printf("%d %s\n", state, WideToAnsi(run.Installer().GetStatusText().CStr()).Get());
    return state == RemoteFileSystemInstaller::Complete ? 0 : 1;
}
