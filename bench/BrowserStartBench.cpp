// Measures the main thread's time in the call that starts a browser (a browser program that only
// reads its pipe), at a run's first start and at its restarts, while the temporary folder (TMPDIR)
// holds 50,000 folders of another user named as profile folders, as any local user can make them.
// Each run is a process of its own, as a launcher's run is. With --beside <program>, the same runs
// also go through that program (this bench built from another tree, as the one before a change),
// and both figures are printed with their ratio. Needs root, to give the folders to another user.

#include "bench/BenchFigures.h"
#include "engine/BrowserProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using Testing::BenchClock;

namespace {

constexpr int kForeignFolders = 50000;
constexpr uid_t kOtherUser = 65534;
constexpr int kStartsARun = 10;
constexpr int kRuns = 5;

// One run: the seconds of its first start and the median of its restarts, on one line.
int Starts()
{
    std::vector<double> seconds;
    for (int start = 0; start < kStartsARun; ++start) {
        const BenchClock::time_point begun = BenchClock::now();
        std::unique_ptr<Engine::BrowserProcess> browser =
            Engine::BrowserProcess::Start("/bin/sh", {"-c", "exec cat <&3 >/dev/null", "browser"}, false);
        seconds.push_back(Testing::SecondsSince(begun));
        if (browser == nullptr) {
            return 1;
        }
    }
    const double first = seconds.front();
    seconds.erase(seconds.begin());
    std::printf("%.6f %.6f\n", first, Testing::Median(seconds));
    return 0;
}

// The program's line for one run, as a process of its own; empty when it failed.
std::string RunApart(const std::string& program)
{
    std::FILE* out = popen(("'" + program + "' --starts").c_str(), "r");
    if (out == nullptr) {
        return {};
    }
    std::string line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
        line += buffer;
    }
    return pclose(out) == 0 ? line : std::string();
}

struct Figures {
    double first = 0;
    double restart = 0;
};

// The medians over the runs; false when a run failed.
bool Measure(const std::string& program, Figures& figures)
{
    std::vector<double> firsts;
    std::vector<double> restarts;
    for (int run = 0; run < kRuns; ++run) {
        Figures one;
        if (std::sscanf(RunApart(program).c_str(), "%lf %lf", &one.first, &one.restart) != 2) {
            return false;
        }
        firsts.push_back(one.first);
        restarts.push_back(one.restart);
    }
    figures = {Testing::Median(firsts), Testing::Median(restarts)};
    return true;
}

bool MakeForeignFolders(const std::filesystem::path& temporary)
{
    for (int folder = 0; folder < kForeignFolders; ++folder) {
        const std::string path = (temporary / ("nx-engine-" + std::to_string(folder))).string();
        if (mkdir(path.c_str(), 0700) != 0 || chown(path.c_str(), kOtherUser, kOtherUser) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--starts") == 0) {
        return Starts();
    }
    const std::string beside = argc == 3 && std::strcmp(argv[1], "--beside") == 0 ? argv[2] : "";
    if (geteuid() != 0) {
        std::fprintf(stderr, "%s: needs root, to give the folders to another user\n", argv[0]);
        return 1;
    }
    const Testing::TemporaryFolder temporary("browser-start-bench");
    if (!MakeForeignFolders(temporary.Path())) {
        std::fprintf(stderr, "%s: cannot make the folders in %s\n", argv[0], temporary.Path().c_str());
        return 1;
    }
    setenv("TMPDIR", temporary.Path().c_str(), 1);
    std::printf("%d folders of user %d in TMPDIR; medians of %d runs of %d starts each\n", kForeignFolders,
                static_cast<int>(kOtherUser), kRuns, kStartsARun);
    std::fflush(stdout);
    Figures ours;
    if (!Measure(std::filesystem::read_symlink("/proc/self/exe").string(), ours)) {
        std::fprintf(stderr, "%s: a run failed\n", argv[0]);
        return 1;
    }
    std::printf("this build:  first start %8.3f ms, restart %8.3f ms\n", 1000 * ours.first, 1000 * ours.restart);
    std::fflush(stdout);
    if (!beside.empty()) {
        Figures theirs;
        if (!Measure(beside, theirs)) {
            std::fprintf(stderr, "%s: a run of %s failed\n", argv[0], beside.c_str());
            return 1;
        }
        std::printf("beside:      first start %8.3f ms, restart %8.3f ms\n", 1000 * theirs.first,
                    1000 * theirs.restart);
        std::printf("beside / this build: first start %.1f, restart %.1f\n", theirs.first / ours.first,
                    theirs.restart / ours.restart);
    }
    return 0;
}
