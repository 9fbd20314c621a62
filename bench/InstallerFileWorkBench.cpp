// The launcher's frames while the installer does its longest file work, beside the launcher's frame
// time (1/30 s) and beside that work done at once on one thread:
// - pack expansion: a first install of a version whose one pack holds 256 MiB, the game's files cut
//   out of it: one of 64 MiB, as large as a game's main file, and 192 of 1 MiB. Their content is
//   random, so that the pack is as large as what is cut out of it. The pack is in place before the
//   install begins, and the tables come from the tests' scripted download clients in this process,
//   so that the figures are the expansion's own.
// - the page's cache check: the verification records of an install of 100,000 files in 100 folders
//   deleted, every ".INFO" below the install folder.
// The main thread ticks the remote file system and the installer and asks for the page's figures 30
// times a second, as the launcher's frames do; the longest of these frames while the packs are cut,
// and from the page's call of the cache check until the check has ended, is the longest the window
// goes without drawing. Beside it, the most CPU time the main thread spent in one frame. For
// comparison: the 64 MiB file inflated and hashed at once, the least a frame that cut it would
// take, and the cache check's walk at once. Each is run three times and the median counts. The
// goal: no frame longer than the launcher's frame time.
//
// Usage: installer_file_work_bench CACHE_FOLDER
// Built by the `benches` target of a Release build; needs nothing else, but about 1.1 GiB in
// CACHE_FOLDER and 0.3 GiB more while it runs. The pack (256 MiB) and the install of 100,000
// files (200,000 with their records, about 800 MiB on disk) are made there on the first run,
// which takes a minute, and reused; each run works in CACHE_FOLDER/run, linking to them where it
// only reads.

#include "base/Md5.h"
#include "base/TextConversion.h"
#include "bench/LauncherFrames.h"
#include "files/LocalFileManager.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "installer/ReplacedFileCloser.h"
#include "platform/DebugOutput.h"
#include "tests/installer/InstallerRun.h"
#include "tests/installer/ScriptedDownloads.h"
#include "tests/support/ByteArrays.h"
#include "tests/support/ThreadCpuClock.h"
#include "tests/support/Units.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;
namespace fs = std::filesystem;

namespace {

using Clock = BenchClock;

constexpr std::size_t largeFileBytes = std::size_t{64} << 20;
constexpr int smallFiles = 192;
constexpr std::size_t smallFileBytes = std::size_t{1} << 20;
constexpr int cachedFiles = 100000;
constexpr int rounds = 3;
constexpr const char* storage = "http://storage/1.0/";

std::string PackedName(int index)
{
    return index == 0 ? "Data/Main.dat" : "Data/Maps/m" + std::to_string(index) + ".dat";
}

std::string CachedName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Data/d%03d/f%05d.bin", index % 100, index);
    return name;
}

// PACK1.FILE, the pack list that cuts it and the table of contents of its files, made once.
void MakePack(const fs::path& folder)
{
    if (fs::exists(folder / "FILETOC.XML")) {
        return;
    }
    std::printf("making the 256 MiB pack in %s ...\n", folder.string().c_str());
    std::fflush(stdout);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream pack(folder / "PACK1.FILE", std::ios::binary);
    Md5 packDigest;
    std::string entries;
    std::string toc = "<?xml version=\"1.0\"?>\n<FileList><MajorVersion>1</MajorVersion><MinorVersion>0"
                      "</MinorVersion><Files>\n";
    std::size_t offset = 0;
    for (int index = 0; index <= smallFiles; ++index) {
        const Bytes content = RandomBytes(index == 0 ? largeFileBytes : smallFileBytes, static_cast<uint32_t>(index));
        const Bytes stream = Deflated(content);
        pack.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        packDigest.Update(stream.data(), static_cast<uint32_t>(stream.size()));
        const std::string name = PackedName(index);
        entries += "<PackFileEntry><FileName>" + name + "</FileName><FileSize>" + std::to_string(stream.size()) +
                   "</FileSize><FileOffset>" + std::to_string(offset) +
                   "</FileOffset><PatchFileIndex>1</PatchFileIndex><FileIndex>0</FileIndex></PackFileEntry>\n";
        toc += "<FileEntryXML><FileName>" + name + "</FileName><FileVersionPath>1.0</FileVersionPath><FileSize>" +
               std::to_string(content.size()) + "</FileSize><CompressedFileSize>0</CompressedFileSize><MD5>" +
               Md5Of(content) + "</MD5><bIsInitial>" + (index == 0 ? "true" : "false") +
               "</bIsInitial><bIsPrimaryExecutable>false</bIsPrimaryExecutable></FileEntryXML>\n";
        offset += stream.size();
    }
    packDigest.Final();
    WriteText(folder / "PACK1.FILE.INFO", Narrow(packDigest.ToHexString()));
    WriteText(folder / "INITIALPACKS.XML", "<FileList><Packs><Pack><FileSize>" + std::to_string(offset) +
                                           "</FileSize><Index>1</Index><MD5>" + Narrow(packDigest.ToHexString()) +
                                           "</MD5></Pack></Packs><Files>" + entries + "</Files></FileList>");
    WriteText(folder / "FILETOC.XML", toc + "</Files></FileList>\n");
}

// The install of 100,000 files with their records, made once.
void MakeCache(const fs::path& folder)
{
    if (fs::exists(folder / "INSTALLEDVERV2")) {
        return;
    }
    std::printf("making the install of %d files in %s ...\n", cachedFiles, folder.string().c_str());
    std::fflush(stdout);
    fs::remove_all(folder);
    for (int index = 0; index < cachedFiles; ++index) {
        const Bytes content = RandomBytes(200, static_cast<uint32_t>(index));
        WriteText(folder / CachedName(index), std::string(content.begin(), content.end()));
        WriteText(folder / (CachedName(index) + ".INFO"), Md5Of(content));
    }
    WriteText(folder / "Versions.blob", "blob");
    WriteText(folder / "INSTALLEDVERV2", "1.0|guid-1.0");
}

struct Frames {
    // From the first frame of the work to the one that saw it end.
    double workSeconds = 0.0;
    double longestSeconds = 0.0;
    double mostCpuSeconds = 0.0;
};

// Frames 30 times a second while during says so, until until says so; the longest of those frames.
Frames FramesWhile(const std::function<void()>& frame, const std::function<bool()>& during,
                   const std::function<bool()>& until)
{
    Frames frames;
    const auto start = Clock::now();
    Clock::time_point workStart{};
    bool working = false;
    while (!until() && SecondsSince(start) < 600) {
        const bool before = during();
        const auto frameStart = Clock::now();
        const double cpuStart = CallingThreadCpuSeconds();
        frame();
        if (before || during()) {
            if (!working) {
                workStart = frameStart;
                working = true;
            }
            frames.longestSeconds = std::max(frames.longestSeconds, SecondsSince(frameStart));
            frames.mostCpuSeconds = std::max(frames.mostCpuSeconds, CallingThreadCpuSeconds() - cpuStart);
            frames.workSeconds = SecondsSince(workStart);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(frameSeconds));
    }
    if (!until()) {
        throw std::runtime_error("the work did not end within 10 minutes");
    }
    return frames;
}

fs::path FreshRunFolder(const fs::path& cache, const char* name)
{
    const fs::path folder = cache / "run" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The first install of the version: the frames from its start to its end, counted while the packs
// are cut.
Frames Expansion(const fs::path& cache)
{
    const fs::path pack = cache / "pack";
    const fs::path folder = FreshRunFolder(cache, "expansion");
    // The expansion only reads the pack.
    fs::create_hard_link(pack / "PACK1.FILE", folder / "PACK1.FILE");
    fs::copy_file(pack / "PACK1.FILE.INFO", folder / "PACK1.FILE.INFO");
    const Os::DebugOutputSink previous = Os::SetDebugOutputSink([](std::string_view) {});
    Frames frames;
    int32_t state = RemoteFileSystemInstaller::Stopped;
    std::string status;
    {
        ScriptedDownloads downloads;
        const std::string list = ReadText(pack / "INITIALPACKS.XML");
        const std::string toc = ReadText(pack / "FILETOC.XML");
        downloads.Serve(std::string(storage) + "INITIALPACKS.XML", Bytes(list.begin(), list.end()));
        downloads.Serve(std::string(storage) + "FILETOC.COM", Deflated(Bytes(toc.begin(), toc.end())));
        InstallerRun run(String((folder.string() + "/").c_str()), &downloads);
        run.Allow(AllowedVersion(1, 0, String(storage), String(u"guid-1.0")));
        RemoteFileSystemInstaller& installer = run.Installer();
        installer.DownloadLastestRevision();
        frames = FramesWhile([&] { LauncherFrame(run); },
                             [&] { return installer.GetState() == RemoteFileSystemInstaller::ExpandingPacks; },
                             [&] { return InstallerRun::IsEnd(installer.GetState()); });
        state = installer.GetState();
        status = Narrow(installer.GetStatusText());
    }
    ReplacedFileCloser::Instance().WaitUntilClosed();
    Os::SetDebugOutputSink(previous);
    if (state != RemoteFileSystemInstaller::Complete || !fs::exists(folder / "PACKS.DONE")) {
        throw std::runtime_error("the install ended in state " + std::to_string(state) + ": " + status);
    }
    return frames;
}

// The 64 MiB file inflated out of the pack and hashed at once.
double LargeFileAtOnce(const fs::path& cache)
{
    const fs::path folder = FreshRunFolder(cache, "at-once");
    const std::string list = ReadText(cache / "pack" / "INITIALPACKS.XML");
    const std::string key = "<FileSize>";
    const std::size_t first = list.find(key, list.find("<PackFileEntry>")) + key.size();
    const auto size = static_cast<int32_t>(std::stol(list.substr(first)));
    bool given = false;
    const auto nextRange = [&](LocalFileManager::FileRange& range) {
        range = {String((cache / "pack" / "PACK1.FILE").string().c_str()), 0, size};
        return !std::exchange(given, true);
    };
    const auto start = Clock::now();
    Md5 written;
    const int32_t result = LocalFileManager::InflateRangesToFile(
        nextRange, String((folder / "Main.dat").string().c_str()), std::numeric_limits<int32_t>::max(), &written);
    written.Final();
    const double seconds = SecondsSince(start);
    if (result != 0 || fs::file_size(folder / "Main.dat") != largeFileBytes) {
        throw std::runtime_error("the large file did not inflate");
    }
    return seconds;
}

// A copy of the install of 100,000 files whose files are links to the made one's: the check only
// deletes.
fs::path LinkedCache(const fs::path& cache, const char* name)
{
    const fs::path folder = FreshRunFolder(cache, name);
    fs::copy(cache / "cache", folder, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    return folder;
}

std::size_t RecordsBelow(const fs::path& folder)
{
    std::size_t records = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        records += entry.path().filename().string().ends_with(".INFO") ? 1 : 0;
    }
    return records;
}

// The page's cache check: the frames from the page's call until the check has ended.
Frames CacheCheck(const fs::path& cache)
{
    const fs::path folder = LinkedCache(cache, "cache-check");
    const Os::DebugOutputSink previous = Os::SetDebugOutputSink([](std::string_view) {});
    Frames frames;
    {
        InstallerRun run(String((folder.string() + "/").c_str()));
        bool asked = false;
        frames = FramesWhile(
            [&] {
                if (!asked) {
                    run.FileSystem().VerifyCache();
                    asked = true;
                }
                LauncherFrame(run);
            },
            [&] { return !asked || run.FileSystem().IsVerifyingCache(); },
            [&] { return asked && !run.FileSystem().IsVerifyingCache(); });
    }
    Os::SetDebugOutputSink(previous);
    if (RecordsBelow(folder) != 0 || fs::exists(folder / "INSTALLEDVERV2")) {
        throw std::runtime_error("the check left records");
    }
    return frames;
}

// The check's walk at once on this thread.
double CacheWalkAtOnce(const fs::path& cache)
{
    const fs::path folder = LinkedCache(cache, "walk-at-once");
    const Os::DebugOutputSink previous = Os::SetDebugOutputSink([](std::string_view) {});
    const auto start = Clock::now();
    RecursivelyRemoveFilesByExtension((folder.string() + "/").c_str(), ".INFO", "\\");
    const double seconds = SecondsSince(start);
    Os::SetDebugOutputSink(previous);
    if (RecordsBelow(folder) != 0) {
        throw std::runtime_error("the walk left records");
    }
    return seconds;
}

void PrintFigures(const char* work, const std::vector<Frames>& runs, const char* atOnceText, double atOnce)
{
    std::vector<double> longest;
    std::vector<double> mostCpu;
    std::vector<double> seconds;
    for (const Frames& frames : runs) {
        longest.push_back(frames.longestSeconds);
        mostCpu.push_back(frames.mostCpuSeconds);
        seconds.push_back(frames.workSeconds);
    }
    std::printf("%s\n", work);
    std::printf("  its time, seen by the frames:                               %8.3f s\n", Median(seconds));
    std::printf("  the longest frame meanwhile (the window draws nothing):    %8.4f s\n", Median(longest));
    std::printf("  the most CPU time of the main thread in one frame:         %8.4f s\n", Median(mostCpu));
    std::printf("  the launcher's frame time:                                 %8.4f s\n", frameSeconds);
    std::printf("  ratio longest frame / frame time:                          %8.2f (goal at most 1)\n",
                Median(longest) / frameSeconds);
    std::printf("  %-58s%8.4f s\n", atOnceText, atOnce);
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
        MakePack(cache / "pack");
        MakeCache(cache / "cache");
        std::vector<Frames> expansions;
        std::vector<Frames> checks;
        std::vector<double> largeFiles;
        std::vector<double> walks;
        for (int round = 0; round < rounds; ++round) {
            expansions.push_back(Expansion(cache));
            largeFiles.push_back(LargeFileAtOnce(cache));
            checks.push_back(CacheCheck(cache));
            walks.push_back(CacheWalkAtOnce(cache));
            std::printf("round %d: expansion %.3f s, longest frame %.4f s; the large file at once %.4f s; "
                        "cache check %.3f s, longest frame %.4f s; the walk at once %.4f s\n",
                        round + 1, expansions.back().workSeconds, expansions.back().longestSeconds,
                        largeFiles.back(), checks.back().workSeconds, checks.back().longestSeconds, walks.back());
            std::fflush(stdout);
        }
        std::printf("median of %d rounds\n", rounds);
        PrintFigures("pack expansion of a 256 MiB pack (one file of 64 MiB, 192 of 1 MiB):", expansions,
                     "for comparison, the 64 MiB file inflated and hashed at once:", Median(largeFiles));
        PrintFigures("the cache check of an install of 100,000 files:", checks,
                     "for comparison, the check's walk at once:", Median(walks));
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "installer_file_work_bench: %s\n", error.what());
        return 1;
    }
    fs::remove_all(cache / "run");
    return 0;
}
