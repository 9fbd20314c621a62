#pragma once

#include "installer/RemoteFileSystemInstaller.h"
#include "tests/installer/InstallerRun.h"
#include "tests/support/ByteArrays.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// What the installer's benches share: the launcher's frames as they drive the installer, and the
// figures' helpers.
namespace NexluminaBootStrapper::Testing {

using BenchClock = std::chrono::steady_clock;

// The launcher draws 30 frames a second.
inline constexpr double frameSeconds = 1.0 / 30.0;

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

inline double SecondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace NexluminaBootStrapper::Testing
