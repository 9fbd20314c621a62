#pragma once

#include "bench/BenchFigures.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "tests/installer/InstallerRun.h"

// What the installer's benches share: the launcher's frames as they drive the installer.
namespace NexluminaBootStrapper::Testing {

// One frame of the launcher: the ticks and the figures of the page.
inline void LauncherFrame(InstallerRun& run)
{
    run.Tick();
    RemoteFileSystemInstaller& installer = run.Installer();
    static_cast<void>(installer.GetStatusText());
    static_cast<void>(installer.GetVersionText());
    static_cast<void>(installer.GetBytesTotal(0));
    static_cast<void>(installer.GetBytesDone(0));
    static_cast<void>(installer.GetProgressFraction(0.0f));
    static_cast<void>(installer.GetState());
}

} // namespace NexluminaBootStrapper::Testing
