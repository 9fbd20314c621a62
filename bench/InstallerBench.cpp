// The installer next to curl and md5sum, and next to standard tools doing the same update, in
// one run, from a local nginx on loopback.
// - installer: updates an install of version 1.0 to 1.1, a version of 2000 files and 1 GiB in
//   folders: a third fetched whole, a third compressed (fetched as zlib and inflated), a third by
//   bsdiff patches from 1.0, by count and by bytes; every file verified against its MD5 and
//   recorded in its ".INFO". The first 20 are the files needed to start the game, three of them as
//   large as a game's main files: 128 MiB, one of each kind.
// - curl + md5sum: curl --parallel --parallel-max 6 fetches the same 2000 files of 1.1 whole, then
//   md5sum hashes them.
// - for comparison, curl + md5sum of exactly the bodies the installer fetches (plain files, zlib
//   streams, patches), which leaves neither inflated nor patched files.
// - standard tools, the same update like for like, as lean as they go: from a copy of the same 1.0
//   install, the same bodies from the same nginx (the file table too), in batches of files, six
//   batches at a time under xargs -P 6, which hands each worker its next batch as it ends. The
//   large files come first, each alone, then the others in the table's order (those needed to
//   start the game first) in batches that shrink with the work left, so that every worker is busy
//   to the end. A batch is one curl for all its bodies, one pigz -d for its zlib streams, a bspatch
//   for each patch (the old files moved aside by one mv), md5sum -c of its files, and awk writing
//   their ".INFO" records; awk writes the version record last. Each tool runs as few times as it
//   can, since starting a process costs here about as much as a file's work: nothing but bspatch
//   starts for each file. The tools flush nothing; the installer makes every file and record
//   durable in its order. Checked once against 1.1's whole files. The batches and their lists are
//   made before the clock starts.
// Each is run three times, interleaved, and the median counts, of the wall time and of the CPU
// time (the installer's process; every process of the others, from the children's usage). The
// goals: the installer in at most 1.1 times the tools' time and at most their CPU time (and
// against curl + md5sum of the whole files, at most 0.9 of the time and twice the CPU time). The
// installer's longest tick is printed too: the longest the launcher's window would go without a
// frame.
//
// Usage: installer_bench CACHE_FOLDER [nginx path] [curl path]
// Needs Debian's nginx, curl, pigz and bsdiff (for bspatch), which the test command does not
// install, and bash, md5sum, awk, xargs and mv. The inputs (the 1.0 install, the 1.1 storage and
// 1.1's whole files, about 3 GiB) are made in CACHE_FOLDER on the first run, which takes a minute,
// and reused afterwards; each run works in CACHE_FOLDER/run.

#include "base/Md5.h"
#include "base/TextConversion.h"
#include "bench/BenchFigures.h"
#include "bench/LocalNginx.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "installer/ReplacedFileCloser.h"
#include "platform/DebugOutput.h"
#include "platform/ProcessStarter.h"
#include "tests/installer/InstallerRun.h"

#include <bzlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = Testing::BenchClock;
using Testing::ReadText;
using Testing::SecondsSince;

constexpr int fileCount = 2000;
constexpr int parallel = 6;
constexpr int rounds = 3;
constexpr double timeGoal = 0.9;
constexpr double cpuGoal = 2.0;
constexpr double toolsTimeGoal = 1.1;
constexpr double toolsCpuGoal = 1.0;
constexpr int editsPerPatch = 16;
constexpr int editBytes = 64;
constexpr const char* storagePath = "/storage/1.1/";
constexpr const char* wholePath = "/whole/";

enum class Kind { Plain = 0, Compressed = 1, Patched = 2 };

Kind KindOf(int index)
{
    return static_cast<Kind>(index % 3);
}

std::string NameOf(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Data/d%02d/f%04d.bin", index / 100, index);
    return name;
}

constexpr int initialCount = 20;
constexpr std::size_t mebibyte = std::size_t{1} << 20;

// The large files needed to start the game, the first of each kind, and from 164 KiB to 492 KiB
// for the rest: 2000 files make 1 GiB.
std::size_t SizeOf(int index)
{
    constexpr int largeCount = 3;
    return index < largeCount ? 128 * mebibyte : 168017 + (static_cast<uint32_t>(index) * 2654435761u) % 336034;
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

private:
    uint64_t state_;
};

Bytes RandomContent(uint64_t seed, std::size_t size)
{
    Random random(seed);
    Bytes bytes(size);
    for (std::size_t at = 0; at < size; at += 8) {
        const uint64_t value = random.Next();
        std::memcpy(bytes.data() + at, &value, std::min<std::size_t>(8, size - at));
    }
    return bytes;
}

// Text of words, which zlib shrinks to about a third.
Bytes WordContent(uint64_t seed, std::size_t size)
{
    Random random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 512; ++i) {
        std::string word;
        for (uint64_t letters = 3 + random.Next() % 7; letters > 0; --letters) {
            word.push_back(static_cast<char>('a' + random.Next() % 26));
        }
        words.push_back(word + (random.Next() % 8 == 0 ? "\n" : " "));
    }
    Bytes bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        const std::string& word = words[random.Next() % words.size()];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    bytes.resize(size);
    return bytes;
}

Bytes Edited(const Bytes& base, uint64_t seed)
{
    Random random(seed);
    Bytes bytes = base;
    for (int edit = 0; edit < editsPerPatch; ++edit) {
        const std::size_t at = random.Next() % (bytes.size() - editBytes);
        for (int i = 0; i < editBytes; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(random.Next());
        }
    }
    return bytes;
}

Bytes Zlib(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) {
        throw std::runtime_error("zlib compression failed");
    }
    out.resize(size);
    return out;
}

Bytes Bzip2(Bytes data)
{
    unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    Bytes out(size);
    data.reserve(1);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, reinterpret_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    out.resize(size);
    return out;
}

void AppendOffset(Bytes& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A bsdiff 4 patch from old to a new file of the same length: one step, all diff.
Bytes Patch(const Bytes& old, const Bytes& next)
{
    Bytes control;
    AppendOffset(control, next.size());
    AppendOffset(control, 0);
    AppendOffset(control, 0);
    Bytes diff(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) {
        diff[i] = static_cast<uint8_t>(next[i] - old[i]);
    }
    const Bytes controlBlock = Bzip2(control);
    const Bytes diffBlock = Bzip2(diff);
    const Bytes extraBlock = Bzip2({});
    Bytes patch = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
    AppendOffset(patch, controlBlock.size());
    AppendOffset(patch, diffBlock.size());
    AppendOffset(patch, next.size());
    for (const Bytes* block : {&controlBlock, &diffBlock, &extraBlock}) {
        patch.insert(patch.end(), block->begin(), block->end());
    }
    return patch;
}

std::string Md5Text(const Bytes& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
    md5.Final();
    return WideToAnsi(md5.ToHexString().CStr()).Get();
}

void Write(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void Write(const fs::path& path, const std::string& text)
{
    Write(path, Bytes(text.begin(), text.end()));
}

// One file of 1.1: its MD5, what the installer fetches for it and how many bytes that is.
struct Entry {
    std::string name;
    std::string md5;
    std::string fetched;
    std::size_t fetchedBytes = 0;
    std::string tocEntry;
};

Entry MakeFile(int index, const fs::path& cache)
{
    const std::string name = NameOf(index);
    const std::size_t size = SizeOf(index);
    const Kind kind = KindOf(index);
    const auto seed = static_cast<uint64_t>(index) * 4;
    const fs::path storage = cache / "served" / "storage" / "1.1";
    Bytes old;
    Bytes next;
    if (kind == Kind::Patched) {
        old = RandomContent(seed, size);
        next = Edited(old, seed + 1);
    } else if (kind == Kind::Compressed) {
        old = WordContent(seed, size - 4096);
        next = WordContent(seed + 1, size);
    } else {
        old = RandomContent(seed, size - 4096);
        next = RandomContent(seed + 1, size);
    }
    const std::string oldMd5 = Md5Text(old);
    Write(cache / "base" / name, old);
    Write(cache / "base" / (name + ".INFO"), oldMd5);

    Entry entry{name, Md5Text(next), name, next.size(), ""};
    Write(storage / name, next);
    fs::create_directories((cache / "served" / "whole" / name).parent_path());
    std::string patches = "<PatchInfos></PatchInfos>";
    std::size_t compressed = 0;
    if (kind == Kind::Compressed) {
        // The storage holds the zlib stream; the whole file is for curl.
        const Bytes stream = Zlib(next);
        Write(cache / "served" / "whole" / name, next);
        Write(storage / name, stream);
        compressed = stream.size();
        entry.fetchedBytes = stream.size();
    } else {
        fs::create_hard_link(storage / name, cache / "served" / "whole" / name);
    }
    if (kind == Kind::Patched) {
        const Bytes patch = Patch(old, next);
        entry.fetched = name + "." + oldMd5 + ".PATCH";
        entry.fetchedBytes = patch.size();
        Write(storage / entry.fetched, patch);
        patches = "<PatchInfos><FilePatchInfoXML><PatchFileSize>" + std::to_string(patch.size()) +
                  "</PatchFileSize><PatchFileMD5>" + Md5Text(patch) + "</PatchFileMD5><PrePatchMD5>" + oldMd5 +
                  "</PrePatchMD5></FilePatchInfoXML></PatchInfos>";
    }
    entry.tocEntry = "<FileEntryXML><FileName>" + name + "</FileName><FileVersionPath>1.1</FileVersionPath><FileSize>" +
                     std::to_string(next.size()) + "</FileSize><CompressedFileSize>" + std::to_string(compressed) +
                     "</CompressedFileSize><MD5>" + entry.md5 + "</MD5><MetaTag></MetaTag><bIsInitial>" +
                     (index < initialCount ? "true" : "false") + "</bIsInitial><bIsPrimaryExecutable>false" +
                     "</bIsPrimaryExecutable>" + patches + "<MetaFileEntries></MetaFileEntries></FileEntryXML>\n";
    return entry;
}

// The manifest: per file its name, size, MD5, fetched name and fetched bytes.
std::vector<Entry> ReadManifest(const fs::path& cache)
{
    std::vector<Entry> entries;
    std::istringstream lines(ReadText(cache / "manifest.txt"));
    Entry entry;
    std::size_t size = 0;
    // Inputs made for other sizes are not these.
    while (entries.size() < fileCount &&
           lines >> entry.name >> size >> entry.md5 >> entry.fetched >> entry.fetchedBytes &&
           size == SizeOf(static_cast<int>(entries.size()))) {
        entries.push_back(entry);
    }
    if (entries.size() != fileCount) {
        throw std::runtime_error("the cached inputs are incomplete; remove " + cache.string());
    }
    return entries;
}

std::vector<Entry> Inputs(const fs::path& cache)
{
    if (fs::exists(cache / "manifest.txt")) {
        return ReadManifest(cache);
    }
    std::printf("making the inputs in %s ...\n", cache.string().c_str());
    std::fflush(stdout);
    fs::remove_all(cache / "base");
    fs::remove_all(cache / "served");
    std::vector<Entry> entries(fileCount);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned worker = 0; worker < std::max(1u, std::thread::hardware_concurrency()); ++worker) {
        workers.emplace_back([&] {
            for (int index = next++; index < fileCount; index = next++) {
                entries[static_cast<std::size_t>(index)] = MakeFile(index, cache);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::string toc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FileList><MajorVersion>1</MajorVersion>"
                      "<MinorVersion>1</MinorVersion><Files>\n";
    std::string manifest;
    for (int index = 0; index < fileCount; ++index) {
        const Entry& entry = entries[static_cast<std::size_t>(index)];
        toc += entry.tocEntry;
        manifest += entry.name + " " + std::to_string(SizeOf(index)) + " " + entry.md5 + " " + entry.fetched + " " +
                    std::to_string(entry.fetchedBytes) + "\n";
    }
    toc += "</Files></FileList>\n";
    Write(cache / "served" / "storage" / "1.1" / "FILETOC.COM", Zlib(Bytes(toc.begin(), toc.end())));
    Write(cache / "base" / "INSTALLEDVERV2", std::string("1.0|guid-1.0"));
    Write(cache / "base" / "PACKS.DONE", std::string());
    Write(cache / "manifest.txt", manifest);
    return entries;
}

// User and system time of this process (who RUSAGE_SELF) or of its ended children.
double CpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cost {
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    // The installer's longest tick: a frame that the launcher's window does not draw.
    double longestTickSeconds = 0.0;
};

// The median of the runs' wall times and, apart, of their CPU times.
Cost Median(std::vector<Cost> runs)
{
    const auto middle = [&](auto member) {
        std::vector<double> values;
        for (const Cost& run : runs) {
            values.push_back(run.*member);
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {middle(&Cost::seconds), middle(&Cost::cpuSeconds), middle(&Cost::longestTickSeconds)};
}

// curl fetches the paths into the folder, then md5sum hashes what arrived; the sums must be the
// expected ones.
Cost CurlAndMd5sum(const std::string& curl, const Bench::LocalNginx& nginx, const std::string& prefix,
                     const std::vector<std::string>& paths, const std::vector<std::string>& sums,
                     const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> fetch{curl,           "--parallel", "--parallel-max",   std::to_string(parallel),
                                   "--silent",     "--no-progress-meter", "--show-error", "--fail",
                                   "--create-dirs"};
    std::vector<std::string> hash{"md5sum"};
    for (const std::string& path : paths) {
        fetch.insert(fetch.end(), {"-o", (folder / path).string(), nginx.Url(prefix + path)});
        hash.push_back((folder / path).string());
    }
    // Each run starts with nothing of the runs before still being written back.
    ::sync();
    const double cpuStart = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const auto fetched = Os::CurrentProcessStarter().Start(fetch);
    if (!fetched || fetched->get() != 0) {
        throw std::runtime_error("curl failed");
    }
    const auto hashed = Os::CurrentProcessStarter().RunCapturingOutput(hash);
    const Cost cost{SecondsSince(start), CpuSeconds(RUSAGE_CHILDREN) - cpuStart};
    if (!hashed || hashed->exitCode != 0) {
        throw std::runtime_error("md5sum failed");
    }
    std::istringstream lines(hashed->output);
    for (const std::string& sum : sums) {
        std::string got;
        std::string file;
        if (!(lines >> got >> file) || got != sum) {
            throw std::runtime_error("md5sum: " + file + " is not what was served");
        }
    }
    fs::remove_all(folder);
    return cost;
}

// The standard tools' batches: a file larger than the largest batch goes alone. The others are
// cut into batches of the work left shared among the workers twice over, so that the batches
// shrink towards the end and every worker stays busy until then, but never smaller than the
// least, so that few processes are started for each file.
constexpr std::size_t toolsLeastBatchBytes = 4 * mebibyte;
constexpr std::size_t toolsLargestBatchBytes = 64 * mebibyte;
constexpr const char* versionRecord = "1.1|guid-1.1";

// One batch of the tools ($1 its lists' prefix): its bodies fetched by one curl, its zlib streams
// inflated by one pigz, its patched files moved aside by one mv (their names differ, also across
// folders), each patch applied by a bspatch that xargs starts (a small process forks at less cost
// than a shell) into the file's place, the old files and the patches removed by one rm, then its
// files checked by one md5sum and recorded by one awk.
constexpr const char* toolsBatchScript = R"(set -e
curl --silent --show-error --fail --create-dirs --config "$1.curl"
mapfile -t streams < "$1.zz"
if [ ${#streams[@]} -gt 0 ]; then pigz -d -f -- "${streams[@]}"; fi
mapfile -t patched < "$1.patched"
if [ ${#patched[@]} -gt 0 ]; then
    mkdir -p "$1.old"
    mv -f -t "$1.old" -- "${patched[@]}"
    xargs -n 3 -a "$1.bspatch" bspatch
    rm -rf -- "$1.old" "${patched[@]/%/.PATCH}"
fi
md5sum --check --quiet --strict "$1.md5"
awk '{ record = $2 ".INFO"; printf "%s", $1 > record; close(record) }' "$1.md5"
)";

// The tools' update in the install folder ($1): the version record emptied, the file table
// fetched and inflated, six batches at a time from the list ($2), and the version record written
// last.
constexpr const char* toolsUpdateScript = R"(set -e
cd "$1"
: > INSTALLEDVERV2
curl --silent --show-error --fail -o FILETOC.zz "$3"
pigz -d -f FILETOC.zz
xargs -P 6 -n 1 bash "$2/batch.sh" < "$2/batches"
awk -v record="$4" 'BEGIN { printf "%s", record > "INSTALLEDVERV2" }'
)";

// The body of the file as the tools fetch it, before pigz or bspatch makes the file of it.
std::string ToolsBodyOf(int index, const Entry& entry)
{
    switch (KindOf(index)) {
    case Kind::Compressed:
        return entry.name + ".zz";
    case Kind::Patched:
        return entry.name + ".PATCH";
    case Kind::Plain:
        break;
    }
    return entry.name;
}

// The tools' batches of file indexes: the large files first, each alone, then the others in the
// table's order (the files needed to start the game first), in batches that shrink with the work
// left.
std::vector<std::vector<int>> ToolsBatches()
{
    std::vector<std::vector<int>> batches;
    std::size_t left = 0;
    for (int index = 0; index < fileCount; ++index) {
        if (SizeOf(index) > toolsLargestBatchBytes) {
            batches.push_back({index});
        } else {
            left += SizeOf(index);
        }
    }
    // The bytes of a batch that starts now.
    const auto share = [&] {
        return std::clamp(left / (2 * parallel), toolsLeastBatchBytes, toolsLargestBatchBytes);
    };
    std::vector<int> batch;
    std::size_t batchBytes = 0;
    for (int index = 0; index < fileCount; ++index) {
        const std::size_t bytes = SizeOf(index);
        if (bytes > toolsLargestBatchBytes) {
            continue;
        }
        if (!batch.empty() && batchBytes + bytes > share()) {
            left -= batchBytes;
            batches.push_back(std::move(batch));
            batch.clear();
            batchBytes = 0;
        }
        batch.push_back(index);
        batchBytes += bytes;
    }
    if (!batch.empty()) {
        batches.push_back(std::move(batch));
    }
    return batches;
}

// Writes the tools' scripts and the lists of their batches into the folder: each batch's curl
// configuration, zlib streams, patched files, bspatch arguments and sums.
void MakeToolsUpdate(const Bench::LocalNginx& nginx, const std::vector<Entry>& entries, const fs::path& folder)
{
    fs::remove_all(folder);
    const std::vector<std::vector<int>> batches = ToolsBatches();
    std::string list;
    for (std::size_t batch = 0; batch < batches.size(); ++batch) {
        std::string config;
        std::string streams;
        std::string patched;
        std::string patches;
        std::string sums;
        const std::string prefix = (folder / ("batch" + std::to_string(batch))).string();
        for (const int index : batches[batch]) {
            const Entry& entry = entries[static_cast<std::size_t>(index)];
            const std::string body = ToolsBodyOf(index, entry);
            config += "url = \"" + nginx.Url(storagePath + entry.fetched) + "\"\noutput = \"" + body + "\"\n";
            if (KindOf(index) == Kind::Compressed) {
                streams += body + "\n";
            } else if (KindOf(index) == Kind::Patched) {
                patched += entry.name + "\n";
                const std::string aside = prefix + ".old/" + fs::path(entry.name).filename().string();
                patches += aside + " " + entry.name + " " + body + "\n";
            }
            sums += entry.md5 + "  " + entry.name + "\n";
        }
        Write(prefix + ".curl", config);
        Write(prefix + ".zz", streams);
        Write(prefix + ".patched", patched);
        Write(prefix + ".bspatch", patches);
        Write(prefix + ".md5", sums);
        list += prefix + "\n";
    }
    Write(folder / "batches", list);
    Write(folder / "batch.sh", std::string(toolsBatchScript));
    Write(folder / "update.sh", std::string(toolsUpdateScript));
}

// What the tools left must be 1.1: every file as 1.1's whole file, recorded with its MD5, and the
// version record.
void CheckToolsUpdate(const fs::path& cache, const fs::path& folder, const std::vector<Entry>& entries)
{
    for (const Entry& entry : entries) {
        if (ReadText(folder / entry.name) != ReadText(cache / "served" / "whole" / entry.name)) {
            throw std::runtime_error("standard tools: " + entry.name + " is not 1.1's");
        }
        if (ReadText(folder / (entry.name + ".INFO")) != entry.md5) {
            throw std::runtime_error("standard tools: " + entry.name + " is not recorded with its MD5");
        }
    }
    if (ReadText(folder / "INSTALLEDVERV2") != versionRecord) {
        throw std::runtime_error("standard tools: the version record is not 1.1's");
    }
}

// The standard tools update a copy of the 1.0 install to 1.1, every process of them counted.
Cost ToolsUpdate(const Bench::LocalNginx& nginx, const fs::path& cache, const std::vector<Entry>& entries,
                 bool check)
{
    const fs::path lists = cache / "run" / "tools-lists";
    const fs::path folder = cache / "run" / "tools";
    fs::remove_all(folder);
    fs::copy(cache / "base", folder, fs::copy_options::recursive);
    ::sync();
    const double cpuStart = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const auto updated = Os::CurrentProcessStarter().Start(
        {"/bin/bash", (lists / "update.sh").string(), folder.string(), lists.string(),
         nginx.Url(std::string(storagePath) + "FILETOC.COM"), versionRecord});
    if (!updated || updated->get() != 0) {
        throw std::runtime_error("the standard tools' update failed");
    }
    const Cost cost{SecondsSince(start), CpuSeconds(RUSAGE_CHILDREN) - cpuStart};
    if (check) {
        CheckToolsUpdate(cache, folder, entries);
    }
    fs::remove_all(folder);
    return cost;
}

// The installer updates a copy of the 1.0 install to 1.1; every file must then be recorded with
// its MD5.
Cost Install(const Bench::LocalNginx& nginx, const fs::path& cache, const std::vector<Entry>& entries)
{
    const fs::path folder = cache / "run" / "install";
    fs::remove_all(folder);
    fs::copy(cache / "base", folder, fs::copy_options::recursive);
    ::sync();
    // The debug lines would cost more than the rest when they reach a terminal.
    const Os::DebugOutputSink previous = Os::SetDebugOutputSink([](std::string_view) {});
    Cost cost;
    int32_t state = RemoteFileSystemInstaller::Stopped;
    std::string status;
    {
        Testing::InstallerRun run(String((folder.string() + "/").c_str()));
        run.Allow(Testing::AllowedVersion(1, 1, String(nginx.Url(storagePath).c_str()), String(u"guid-1.1")));
        // The launcher's frames, 30 a second, tick the installer and the remote file system.
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        run.Installer().DownloadLastestRevision();
        while (!Testing::InstallerRun::IsEnd(run.Installer().GetState()) && SecondsSince(start) < 600) {
            const auto tickStart = Clock::now();
            run.Tick();
            cost.longestTickSeconds = std::max(cost.longestTickSeconds, SecondsSince(tickStart));
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        // Replaced content still being freed is part of the update.
        ReplacedFileCloser::Instance().WaitUntilClosed();
        cost.seconds = SecondsSince(start);
        cost.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuStart;
        state = run.Installer().GetState();
        status = WideToAnsi(run.Installer().GetStatusText().CStr()).Get();
    }
    Os::SetDebugOutputSink(previous);
    if (state != RemoteFileSystemInstaller::Complete) {
        throw std::runtime_error("the install ended in state " + std::to_string(state) + ": " + status);
    }
    for (const Entry& entry : entries) {
        if (ReadText(folder / (entry.name + ".INFO")) != entry.md5) {
            throw std::runtime_error("installer: " + entry.name + " is not recorded with its MD5");
        }
    }
    return cost;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CACHE_FOLDER [nginx path] [curl path]\n", argv[0]);
        return 2;
    }
    const fs::path cache = fs::absolute(argv[1]);
    const std::string nginxProgram = argc > 2 ? argv[2] : "/usr/sbin/nginx";
    const std::string curlProgram = argc > 3 ? argv[3] : "/usr/bin/curl";
    try {
        fs::create_directories(cache / "run");
        // nginx's workers run as another user when started by root.
        fs::permissions(cache, fs::perms(0755));
        const std::vector<Entry> entries = Inputs(cache);
        std::vector<std::string> names;
        std::vector<std::string> fetched;
        std::vector<std::string> sums;
        std::vector<std::string> fetchedSums;
        std::size_t fetchedBytes = 0;
        for (const Entry& entry : entries) {
            names.push_back(entry.name);
            fetched.push_back(entry.fetched);
            sums.push_back(entry.md5);
            fetchedBytes += entry.fetchedBytes;
        }
        for (const std::string& path : fetched) {
            fetchedSums.push_back(Md5Text([&] {
                const std::string text = ReadText(cache / "served" / "storage" / "1.1" / path);
                return Bytes(text.begin(), text.end());
            }()));
        }
        std::size_t wholeBytes = 0;
        for (int index = 0; index < fileCount; ++index) {
            wholeBytes += SizeOf(index);
        }
        const Bench::LocalNginx nginx(nginxProgram, cache / "run", cache / "served");
        MakeToolsUpdate(nginx, entries, cache / "run" / "tools-lists");
        std::vector<Cost> ours;
        std::vector<Cost> whole;
        std::vector<Cost> same;
        std::vector<Cost> tools;
        for (int round = 0; round < rounds; ++round) {
            whole.push_back(CurlAndMd5sum(curlProgram, nginx, wholePath, names, sums, cache / "run" / "curl"));
            ours.push_back(Install(nginx, cache, entries));
            same.push_back(
                CurlAndMd5sum(curlProgram, nginx, storagePath, fetched, fetchedSums, cache / "run" / "curl"));
            tools.push_back(ToolsUpdate(nginx, cache, entries, round == 0));
            std::printf("round %d: installer %.2f s %.2f CPU-s (longest tick %.3f s), curl + md5sum %.2f s %.2f CPU-s, "
                        "standard tools %.2f s %.2f CPU-s\n",
                        round + 1, ours.back().seconds, ours.back().cpuSeconds, ours.back().longestTickSeconds,
                        whole.back().seconds, whole.back().cpuSeconds, tools.back().seconds, tools.back().cpuSeconds);
            std::fflush(stdout);
        }
        const Cost installer = Median(ours);
        const Cost reference = Median(whole);
        const Cost own = Median(same);
        const Cost standard = Median(tools);
        std::printf("version 1.1: %d files, %.2f GiB; the installer fetches %.2f GiB of them, median of %d rounds\n",
                    fileCount, static_cast<double>(wholeBytes) / (1 << 30), static_cast<double>(fetchedBytes) / (1 << 30),
                    rounds);
        std::printf("                                                          wall s   CPU s\n");
        std::printf("installer, 1.0 to 1.1 (fetch, inflate, patch, verify):  %7.2f %7.2f\n", installer.seconds,
                    installer.cpuSeconds);
        std::printf("curl --parallel --parallel-max %d + md5sum, whole files: %7.2f %7.2f\n", parallel,
                    reference.seconds, reference.cpuSeconds);
        std::printf("ratio installer / curl + md5sum, time:                   %7.2f (goal at most %.1f)\n",
                    installer.seconds / reference.seconds, timeGoal);
        std::printf("ratio installer / curl + md5sum, CPU:                    %7.2f (goal at most %.1f)\n",
                    installer.cpuSeconds / reference.cpuSeconds, cpuGoal);
        std::printf("curl + md5sum of the installer's own downloads:          %7.2f %7.2f (time ratio %.2f)\n",
                    own.seconds, own.cpuSeconds, installer.seconds / own.seconds);
        std::printf("standard tools, 1.0 to 1.1, the same update:            %7.2f %7.2f\n", standard.seconds,
                    standard.cpuSeconds);
        std::printf("ratio installer / standard tools, time:                  %7.2f (goal at most %.1f)\n",
                    installer.seconds / standard.seconds, toolsTimeGoal);
        std::printf("ratio installer / standard tools, CPU:                   %7.2f (goal at most %.1f)\n",
                    installer.cpuSeconds / standard.cpuSeconds, toolsCpuGoal);
        std::printf("the installer's longest tick (a frame the window does not draw): %.3f s\n",
                    installer.longestTickSeconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "installer_bench: %s\n", error.what());
        return 1;
    }
    fs::remove_all(cache / "run");
    return 0;
}
