// The launcher's frames while the installer updates a version of 100,000 files, in one run beside
// the file-system work of such a list done at once.
// - installer: updates an install of version 1.0 to 1.1, whose table lists 100,000 small files in
//   100 folders, 20 of them needed to start the game. 300 differ from 1.0: a third fetched whole,
//   a third compressed, a third by patches; the rest are current, and only checked. The bodies come
//   from the tests' scripted download clients in this process, so that the figures are the
//   installer's own. The main thread ticks the remote file system and the installer and asks for
//   the page's figures 30 times a second, as the launcher's frames do; the longest of these frames,
//   of the whole update and of each state, is the longest the window goes without drawing. Beside
//   it, the most CPU time the main thread spent in one frame: the frames' own work, which the
//   machine's other work does not lengthen.
// - for comparison: the regular-file check of every name that the list of the remaining files
//   touches (the file, its ".INFO", its three staging names, and the slots' files), and the check
//   that each of those files is in place with its record, each done at once on one thread.
// - the install after the page's cache check: the updated folder without its records (every
//   ".INFO", INSTALLEDVERV2 and Versions.blob removed, as the check does) installs 1.1 again, every
//   file found current and recorded; beside it, the same work done at once on one thread: each file
//   read and hashed and its record written plainly, without a sync.
// Each is run three times and the median counts. The goal: no frame of the update longer than the
// launcher's frame time, 1/30 s.
//
// Usage: installer_tick_bench CACHE_FOLDER
// The 1.0 install (about 200,000 files) is made in CACHE_FOLDER on the first run and reused; each
// run copies it into CACHE_FOLDER/run.

#include "base/TextConversion.h"
#include "bench/LauncherFrames.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "installer/ReplacedFileCloser.h"
#include "platform/DebugOutput.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/PatchBuilder.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/support/ThreadCpuClock.h"
#include "tests/support/Units.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;
namespace fs = std::filesystem;

namespace {

using Clock = BenchClock;

constexpr int fileCount = 100000;
constexpr int initialCount = 20;
constexpr int changedEvery = fileCount / 300;
constexpr std::size_t fileBytes = 200;
constexpr int rounds = 3;
constexpr int slotCount = 6;
constexpr const char* storage = "http://storage/1.1/";

enum class Kind { Plain = 0, Compressed = 1, Patched = 2 };

std::string NameOf(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Data/d%03d/f%05d.bin", index % 100, index);
    return name;
}

bool IsChanged(int index)
{
    return index % changedEvery == 0;
}

Kind KindOf(int index)
{
    return static_cast<Kind>(index / changedEvery % 3);
}

Bytes ContentOf(int index, int version)
{
    return RandomBytes(fileBytes, static_cast<uint32_t>(index * 2 + (IsChanged(index) ? version : 0)));
}

// The 1.0 install, made once.
void MakeBase(const fs::path& base)
{
    if (fs::exists(base / "INSTALLEDVERV2")) {
        return;
    }
    std::printf("making the 1.0 install in %s ...\n", base.string().c_str());
    std::fflush(stdout);
    fs::remove_all(base);
    for (int index = 0; index < fileCount; ++index) {
        const Bytes content = ContentOf(index, 0);
        WriteText(base / NameOf(index), std::string(content.begin(), content.end()));
        WriteText(base / (NameOf(index) + ".INFO"), Md5Of(content));
    }
    WriteText(base / "PACKS.DONE", "");
    WriteText(base / "INSTALLEDVERV2", "1.0|guid-1.0");
}

// 1.1's table and what the storage serves of it.
void Serve1Point1(ScriptedDownloads& downloads)
{
    std::string toc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FileList><MajorVersion>1</MajorVersion>"
                      "<MinorVersion>1</MinorVersion><Files>\n";
    for (int index = 0; index < fileCount; ++index) {
        const std::string name = NameOf(index);
        const Bytes content = ContentOf(index, 1);
        const Kind kind = KindOf(index);
        std::size_t compressed = 0;
        std::string patches;
        if (IsChanged(index) && kind == Kind::Compressed) {
            const Bytes stream = Deflated(content);
            compressed = stream.size();
            downloads.Serve(storage + name, stream);
        } else {
            downloads.Serve(storage + name, content);
        }
        if (IsChanged(index) && kind == Kind::Patched) {
            const Bytes old = ContentOf(index, 0);
            const Bytes patch = PatchOf(old, content);
            downloads.Serve(storage + name + "." + Md5Of(old) + ".PATCH", patch);
            patches = "<PatchInfos><FilePatchInfoXML><PatchFileSize>" + std::to_string(patch.size()) +
                      "</PatchFileSize><PatchFileMD5>" + Md5Of(patch) + "</PatchFileMD5><PrePatchMD5>" +
                      Md5Of(old) + "</PrePatchMD5></FilePatchInfoXML></PatchInfos>";
        }
        toc += "<FileEntryXML><FileName>" + name + "</FileName><FileVersionPath>1.1</FileVersionPath><FileSize>" +
               std::to_string(content.size()) + "</FileSize><CompressedFileSize>" + std::to_string(compressed) +
               "</CompressedFileSize><MD5>" + Md5Of(content) + "</MD5><bIsInitial>" +
               (index < initialCount ? "true" : "false") + "</bIsInitial><bIsPrimaryExecutable>false" +
               "</bIsPrimaryExecutable>" + patches + "</FileEntryXML>\n";
    }
    toc += "</Files></FileList>\n";
    downloads.Serve(std::string(storage) + "FILETOC.COM", Deflated(Bytes(toc.begin(), toc.end())));
}

struct Frames {
    double updateSeconds = 0.0;
    double longestSeconds = 0.0;
    double mostCpuSeconds = 0.0;
    // The longest frame of each state, by the state the frame began in.
    std::map<int32_t, double> longestByState;
};

Frames Update(const fs::path& cache)
{
    const fs::path folder = cache / "run" / "install";
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    fs::copy(cache / "base", folder, fs::copy_options::recursive);
    const Os::DebugOutputSink previous = Os::SetDebugOutputSink([](std::string_view) {});
    Frames frames;
    int32_t state = RemoteFileSystemInstaller::Stopped;
    std::string status;
    {
        ScriptedDownloads downloads;
        Serve1Point1(downloads);
        InstallerRun run(String((folder.string() + "/").c_str()), &downloads);
        run.Allow(AllowedVersion(1, 1, String(storage), String(u"guid-1.1")));
        const auto start = Clock::now();
        const auto time = [&](int32_t before, const auto& frame) {
            const auto frameStart = Clock::now();
            const double cpuStart = CallingThreadCpuSeconds();
            frame();
            const double seconds = SecondsSince(frameStart);
            frames.mostCpuSeconds = std::max(frames.mostCpuSeconds, CallingThreadCpuSeconds() - cpuStart);
            frames.longestSeconds = std::max(frames.longestSeconds, seconds);
            double& longest = frames.longestByState[before];
            longest = std::max(longest, seconds);
        };
        time(RemoteFileSystemInstaller::Stopped, [&] { run.Installer().DownloadLastestRevision(); });
        while (!InstallerRun::IsEnd(run.Installer().GetState()) && SecondsSince(start) < 600) {
            time(run.Installer().GetState(), [&] { LauncherFrame(run); });
            std::this_thread::sleep_for(std::chrono::duration<double>(frameSeconds));
        }
        frames.updateSeconds = SecondsSince(start);
        state = run.Installer().GetState();
        status = Narrow(run.Installer().GetStatusText());
    }
    ReplacedFileCloser::Instance().WaitUntilClosed();
    Os::SetDebugOutputSink(previous);
    if (state != RemoteFileSystemInstaller::Complete) {
        throw std::runtime_error("the update ended in state " + std::to_string(state) + ": " + status);
    }
    return frames;
}

// The updated folder as the page's cache check leaves it: without a record of any file.
void RemoveRecords(const fs::path& folder)
{
    std::vector<fs::path> records;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".INFO") {
            records.push_back(entry.path());
        }
    }
    for (const fs::path& record : records) {
        fs::remove(record);
    }
    fs::remove(folder / "INSTALLEDVERV2");
    fs::remove(folder / "Versions.blob");
}

// 1.1 installed again over the folder that the update left, its records removed first: every file
// is found current. The seconds from the start of the install to its end.
double InstallAfterCheck(const fs::path& cache)
{
    const fs::path folder = cache / "run" / "install";
    RemoveRecords(folder);
    ::sync();
    const Os::DebugOutputSink previous = Os::SetDebugOutputSink([](std::string_view) {});
    double seconds = 0.0;
    int32_t state = RemoteFileSystemInstaller::Stopped;
    std::string status;
    std::size_t fetchedFiles = 0;
    {
        ScriptedDownloads downloads;
        Serve1Point1(downloads);
        InstallerRun run(String((folder.string() + "/").c_str()), &downloads);
        run.Allow(AllowedVersion(1, 1, String(storage), String(u"guid-1.1")));
        const auto start = Clock::now();
        run.Installer().DownloadLastestRevision();
        while (!InstallerRun::IsEnd(run.Installer().GetState()) && SecondsSince(start) < 1200) {
            LauncherFrame(run);
            std::this_thread::sleep_for(std::chrono::duration<double>(frameSeconds));
        }
        seconds = SecondsSince(start);
        state = run.Installer().GetState();
        status = Narrow(run.Installer().GetStatusText());
        for (const ScriptedDownloads::Request& request : downloads.Requests()) {
            fetchedFiles += request.url.find("/Data/") != std::string::npos ? 1 : 0;
        }
    }
    ReplacedFileCloser::Instance().WaitUntilClosed();
    Os::SetDebugOutputSink(previous);
    if (state != RemoteFileSystemInstaller::Complete) {
        throw std::runtime_error("the install after the check ended in state " + std::to_string(state) + ": " +
                                 status);
    }
    // The installer's own tables only.
    if (fetchedFiles != 0) {
        throw std::runtime_error("the install after the check fetched " + std::to_string(fetchedFiles) + " files");
    }
    return seconds;
}

// What the install after the check does to each file, at once on one thread: the file read and
// hashed, its record written plainly.
double RecordAtOnce(const fs::path& cache)
{
    const fs::path folder = cache / "run" / "install";
    RemoveRecords(folder);
    ::sync();
    const auto start = Clock::now();
    for (int index = 0; index < fileCount; ++index) {
        const std::string path = (folder / NameOf(index)).string();
        std::ifstream file(path, std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::ofstream(path + ".INFO", std::ios::binary) << Md5Of(Bytes(content.begin(), content.end()));
    }
    return SecondsSince(start);
}

// Every name that the list of the remaining files touches, as the operating system takes it.
std::vector<std::string> NamesOfTheRemainingList(const fs::path& folder)
{
    std::vector<std::string> names;
    for (int slot = 0; slot < slotCount; ++slot) {
        names.push_back((folder / ("TEMPFILE" + std::to_string(slot))).string());
    }
    for (int index = initialCount; index < fileCount; ++index) {
        const std::string path = (folder / NameOf(index)).string();
        for (const char* suffix : {"", ".INFO", "TEMPFILE", ".DOWNLOAD", ".TEMP"}) {
            names.push_back(path + suffix);
        }
    }
    return names;
}

// The regular-file check of the names, at once.
double CheckAtOnce(const std::vector<std::string>& names)
{
    const auto start = Clock::now();
    int odd = 0;
    for (const std::string& name : names) {
        struct stat status {};
        odd += ::lstat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) ? 1 : 0;
    }
    if (odd != 0) {
        throw std::runtime_error("the install holds something other than files");
    }
    return SecondsSince(start);
}

// That every file of the remaining list is there with its listed size and its record, at once.
double InPlaceAtOnce(const fs::path& folder)
{
    const auto start = Clock::now();
    for (int index = initialCount; index < fileCount; ++index) {
        const std::string path = (folder / NameOf(index)).string();
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        std::ifstream record(path + ".INFO", std::ios::binary);
        const std::string md5{std::istreambuf_iterator<char>(record), std::istreambuf_iterator<char>()};
        if (static_cast<std::size_t>(file.tellg()) != fileBytes || md5.size() != 32) {
            throw std::runtime_error(path + " is not in place");
        }
    }
    return SecondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CACHE_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path cache = fs::absolute(argv[1]);
    try {
        MakeBase(cache / "base");
        const std::vector<std::string> names = NamesOfTheRemainingList(cache / "base");
        std::vector<double> longest;
        std::vector<double> mostCpu;
        std::vector<double> updates;
        std::vector<double> checks;
        std::vector<double> inPlace;
        std::vector<double> afterCheck;
        std::vector<double> recordedAtOnce;
        std::map<int32_t, std::vector<double>> byState;
        for (int round = 0; round < rounds; ++round) {
            const Frames frames = Update(cache);
            longest.push_back(frames.longestSeconds);
            mostCpu.push_back(frames.mostCpuSeconds);
            updates.push_back(frames.updateSeconds);
            for (const auto& [state, seconds] : frames.longestByState) {
                byState[state].push_back(seconds);
            }
            checks.push_back(CheckAtOnce(names));
            inPlace.push_back(InPlaceAtOnce(cache / "base"));
            afterCheck.push_back(InstallAfterCheck(cache));
            recordedAtOnce.push_back(RecordAtOnce(cache));
            std::printf("round %d: update %.2f s, longest frame %.4f s, its most CPU %.4f s (by state:", round + 1,
                        frames.updateSeconds, frames.longestSeconds, frames.mostCpuSeconds);
            for (const auto& [state, seconds] : frames.longestByState) {
                std::printf(" %d: %.4f", state, seconds);
            }
            std::printf("); at once: check %.3f s, in place %.3f s; after a cache check: install %.2f s, at once "
                        "%.2f s\n",
                        checks.back(), inPlace.back(), afterCheck.back(), recordedAtOnce.back());
            std::fflush(stdout);
        }
        std::printf("version 1.1: %d files, %d of them changed; median of %d rounds\n", fileCount,
                    fileCount / changedEvery, rounds);
        std::printf("the update, 1.0 to 1.1:                                     %8.2f s\n", Median(updates));
        std::printf("its longest frame (the window draws nothing meanwhile):     %8.4f s\n", Median(longest));
        for (const auto& [state, seconds] : byState) {
            std::printf("  longest frame that began in state %2d:                     %8.4f s\n", state,
                        Median(seconds));
        }
        std::printf("the most CPU time of the main thread in one frame:          %8.4f s\n", Median(mostCpu));
        std::printf("the launcher's frame time:                                  %8.4f s\n", frameSeconds);
        std::printf("ratio longest frame / frame time:                           %8.2f (goal at most 1)\n",
                    Median(longest) / frameSeconds);
        std::printf("at once, the regular-file check of the remaining list (%zu names): %.4f s\n", names.size(),
                    Median(checks));
        std::printf("at once, the check that the remaining list is in place:     %8.4f s\n", Median(inPlace));
        std::printf("the install after a cache check, every file found current:  %8.2f s\n", Median(afterCheck));
        std::printf("at once, each file read, hashed and its record written:     %8.2f s\n", Median(recordedAtOnce));
        std::printf("ratio install after the check / at once:                    %8.2f\n",
                    Median(afterCheck) / Median(recordedAtOnce));
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "installer_tick_bench: %s\n", error.what());
        return 1;
    }
    fs::remove_all(cache / "run");
    return 0;
}
