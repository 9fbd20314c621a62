// Applying a bsdiff patch between two 200 MiB files with our applier next to Debian's bspatch, in
// one run: wall time and peak memory (the maximum resident set of each applier, run as a child
// process) of each, and the ratios.
//
// Usage: patch_apply_bench <cache folder>
// Needs Debian's bsdiff package (bsdiff and bspatch). The inputs are made on the first run and
// kept in the folder: the old file is random data, the new one the old with scattered edits,
// insertions and a moved block. Making the patch with bsdiff takes minutes and about 4 GiB of
// memory; later runs reuse it. Each applier runs three times on a warm page cache, the best
// time counts, and every output is compared with the new file.

#include "base/Array.h"
#include "base/String.h"
#include "files/LocalFileManager.h"
#include "installer/BinaryPatchApplier.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

using namespace NexluminaBootStrapper;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileBytes = std::size_t{200} << 20;
constexpr int rounds = 3;

using Clock = std::chrono::steady_clock;

struct Measure {
    double seconds = 1e300;
    long maxRssKiB = 0;
};

void WriteFile(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Insert(std::vector<char>& bytes, std::size_t at, std::size_t count, std::mt19937_64& random)
{
    std::vector<char> inserted(count);
    for (char& byte : inserted) {
        byte = static_cast<char>(random());
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
}

// Runs the program to its end and gives its exit code (-1 when it did not start or end normally),
// wall time and peak resident set.
int Spawn(const std::vector<std::string>& arguments, double& seconds, long& maxRssKiB)
{
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return -1;
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child measured by a small process of its own: a program takes over, at its start, the peak
// resident set of the process that started it, so this big one must not start it directly.
bool RunChild(const std::string& self, const fs::path& report, const std::vector<std::string>& arguments,
              Measure& measure)
{
    std::vector<std::string> measured = {self, "--measure", report.string()};
    measured.insert(measured.end(), arguments.begin(), arguments.end());
    double ignoredSeconds = 0.0;
    long ignoredRss = 0;
    if (Spawn(measured, ignoredSeconds, ignoredRss) != 0) {
        return false;
    }
    double seconds = 0.0;
    long maxRssKiB = 0;
    int code = -1;
    std::ifstream(report) >> seconds >> maxRssKiB >> code;
    measure.seconds = std::min(measure.seconds, seconds);
    measure.maxRssKiB = std::max(measure.maxRssKiB, maxRssKiB);
    return code == 0;
}

int MeasureAsChild(const char* report, char** arguments)
{
    std::vector<std::string> command;
    for (char** argument = arguments; *argument != nullptr; ++argument) {
        command.emplace_back(*argument);
    }
    double seconds = 0.0;
    long maxRssKiB = 0;
    const int code = Spawn(command, seconds, maxRssKiB);
    std::ofstream(report) << seconds << ' ' << maxRssKiB << ' ' << code << '\n';
    return 0;
}

void MakeInputs(const fs::path& folder)
{
    const fs::path oldPath = folder / "old.bin";
    const fs::path newPath = folder / "new.bin";
    const fs::path patchPath = folder / "patch.bsdiff";
    if (fs::exists(patchPath)) {
        return;
    }
    std::printf("Making the inputs in %s (bsdiff takes minutes)...\n", folder.c_str());
    std::fflush(stdout);
    std::mt19937_64 random(2024);
    std::vector<char> old(fileBytes);
    for (std::size_t i = 0; i < fileBytes; i += 8) {
        const uint64_t word = random();
        std::memcpy(old.data() + i, &word, 8);
    }
    std::vector<char> updated = old;
    // Scattered edits: a few bytes changed in every MiB.
    for (std::size_t at = 4096; at < updated.size(); at += std::size_t{1} << 20) {
        for (std::size_t k = 0; k < 16; ++k) {
            updated[at + k * 997] = static_cast<char>(random());
        }
    }
    // A block of 8 MiB moved from near the start to near the end.
    const std::size_t blockAt = std::size_t{20} << 20;
    const std::size_t blockBytes = std::size_t{8} << 20;
    std::vector<char> block(updated.begin() + static_cast<std::ptrdiff_t>(blockAt),
                            updated.begin() + static_cast<std::ptrdiff_t>(blockAt + blockBytes));
    updated.erase(updated.begin() + static_cast<std::ptrdiff_t>(blockAt),
                  updated.begin() + static_cast<std::ptrdiff_t>(blockAt + blockBytes));
    updated.insert(updated.begin() + static_cast<std::ptrdiff_t>(std::size_t{170} << 20), block.begin(), block.end());
    // Insertions of new data, 1 to 64 KiB each, 100 in all.
    for (int i = 0; i < 100; ++i) {
        Insert(updated, static_cast<std::size_t>(random() % updated.size()), 1024 + random() % (63 * 1024), random);
    }
    WriteFile(oldPath, old);
    WriteFile(newPath, updated);
    double seconds = 0.0;
    long maxRssKiB = 0;
    if (Spawn({"bsdiff", oldPath.string(), newPath.string(), patchPath.string()}, seconds, maxRssKiB) != 0) {
        fs::remove(patchPath);
        throw std::runtime_error("bsdiff failed");
    }
}

int ApplyAsChild(const char* target, const char* patchPath)
{
    Array<uint8_t> patch;
    if (!LocalFileManager::ReadFileBytes(patch, String(patchPath))) {
        return 2;
    }
    return ApplyPatchFile(String(target), patch) == 1 ? 0 : 1;
}

// Compared in pieces, so that this process stays small.
void Check(const fs::path& expected, const fs::path& output, const char* who)
{
    constexpr std::size_t piece = std::size_t{1} << 20;
    std::ifstream a(expected, std::ios::binary);
    std::ifstream b(output, std::ios::binary);
    std::vector<char> left(piece);
    std::vector<char> right(piece);
    bool same = fs::file_size(expected) == fs::file_size(output);
    while (same && a) {
        a.read(left.data(), piece);
        b.read(right.data(), piece);
        same = a.gcount() == b.gcount() && std::equal(left.begin(), left.begin() + a.gcount(), right.begin());
    }
    if (!same) {
        throw std::runtime_error(std::string(who) + " wrote something else than the new file");
    }
}

void Print(const char* who, const Measure& measure)
{
    std::printf("%-12s %8.3f s  %8.1f MiB peak\n", who, measure.seconds, measure.maxRssKiB / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--apply") == 0) {
        return ApplyAsChild(argv[2], argv[3]);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) {
        return MeasureAsChild(argv[2], argv + 3);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <cache folder>\n", argv[0]);
        return 2;
    }
    try {
        const fs::path folder = fs::absolute(argv[1]);
        fs::create_directories(folder);
        MakeInputs(folder);
        const fs::path oldPath = folder / "old.bin";
        const fs::path patchPath = folder / "patch.bsdiff";
        const fs::path target = folder / "work.bin";
        const fs::path expected = folder / "new.bin";
        const fs::path report = folder / "measure.txt";
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::printf("old %ju bytes, new %ju bytes, patch %ju bytes\n", static_cast<uintmax_t>(fs::file_size(oldPath)),
                    static_cast<uintmax_t>(fs::file_size(expected)), static_cast<uintmax_t>(fs::file_size(patchPath)));

        Measure ours;
        Measure reference;
        for (int round = 0; round < rounds; ++round) {
            fs::copy_file(oldPath, target, fs::copy_options::overwrite_existing);
            if (!RunChild(self, report, {self, "--apply", target.string(), patchPath.string()}, ours)) {
                throw std::runtime_error("our applier failed");
            }
            Check(expected, target, "our applier");
            fs::remove(target);
            if (!RunChild(self, report, {"bspatch", oldPath.string(), target.string(), patchPath.string()}, reference)) {
                throw std::runtime_error("bspatch failed");
            }
            Check(expected, target, "bspatch");
            fs::remove(target);
        }
        Print("ApplyPatch", ours);
        Print("bspatch", reference);
        std::printf("time ratio %.3f (target <= 0.8), memory ratio %.3f (target <= 0.25)\n",
                    ours.seconds / reference.seconds,
                    static_cast<double>(ours.maxRssKiB) / static_cast<double>(reference.maxRssKiB));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "patch_apply_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
