#include "launcher/CrashDump.h"

#include "base/TextConversion.h"
#include "support/TemporaryFolder.h"
#include "tests/launcher/ChildProcess.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/stat.h>

namespace NexluminaBootStrapper {
namespace {

using Testing::ChildProcess;
using Testing::TemporaryFolder;

TEST(CrashDumpName, TimeStampHasNoLeadingZeros)
{
    struct Case {
        int year, month, day, hour, minute, second;
        const char* stamp;
    };
    const Case cases[] = {
        {2014, 3, 7, 9, 5, 12, "2014.3.7-9.5.12"},
        {2026, 12, 31, 23, 59, 59, "2026.12.31-23.59.59"},
        {2000, 1, 1, 0, 0, 0, "2000.1.1-0.0.0"},
    };
    for (const Case& c : cases) {
        std::tm time{};
        time.tm_year = c.year - 1900;
        time.tm_mon = c.month - 1;
        time.tm_mday = c.day;
        time.tm_hour = c.hour;
        time.tm_min = c.minute;
        time.tm_sec = c.second;
        EXPECT_EQ(Narrow(FormatTimeStamp(time)), c.stamp);
    }
}

// A copy of the crash probe in a folder of its own, where its dumps appear.
class CrashProbe {
public:
    CrashProbe() : folder_("crash-probe"), program_(folder_.Path() / "crash_probe")
    {
        std::filesystem::copy_file(NX_CRASH_PROBE, program_);
    }

    struct Outcome {
        int status = -1;
        std::string firstLine;
        std::time_t started = 0;
        std::time_t ended = 0;
    };

    Outcome Run(const std::string& mode)
    {
        Outcome outcome;
        outcome.started = std::time(nullptr);
        ChildProcess child({program_.string(), mode}, Testing::EnvironmentWithoutPrograms());
        if (mode == "segv" || mode == "twice") {
            outcome.firstLine = child.ReadLine().value_or("");
        }
        outcome.status = child.Wait();
        outcome.ended = std::time(nullptr);
        return outcome;
    }

    std::vector<std::filesystem::path> Dumps() const
    {
        std::vector<std::filesystem::path> dumps;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            if (entry.path().filename() != program_.filename()) {
                dumps.push_back(entry.path());
            }
        }
        return dumps;
    }

    const std::filesystem::path& Program() const { return program_; }

private:
    TemporaryFolder folder_;
    std::filesystem::path program_;
};

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The local time that the dump's name carries; -1 when the name is not a dump's.
std::time_t TimeInName(const std::string& name)
{
    static const std::regex pattern(R"(LauncherCrash-(\d+)\.(\d+)\.(\d+)-(\d+)\.(\d+)\.(\d+)\.dmp)");
    std::smatch parts;
    if (!std::regex_match(name, parts, pattern)) {
        return -1;
    }
    std::tm time{};
    time.tm_year = std::stoi(parts[1]) - 1900;
    time.tm_mon = std::stoi(parts[2]) - 1;
    time.tm_mday = std::stoi(parts[3]);
    time.tm_hour = std::stoi(parts[4]);
    time.tm_min = std::stoi(parts[5]);
    time.tm_sec = std::stoi(parts[6]);
    time.tm_isdst = -1;
    return std::mktime(&time);
}

struct CrashCase {
    const char* mode;
    int signal;
    const char* signalLine;
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.mode; }

class CrashInChild : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashInChild, WritesOneDumpBesideTheExecutableAndEndsWithTheSignal)
{
    const CrashCase& c = GetParam();
    CrashProbe probe;
    const CrashProbe::Outcome outcome = probe.Run(c.mode);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), c.signal);

    const auto dumps = probe.Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    const std::time_t stamped = TimeInName(dumps[0].filename().string());
    EXPECT_GE(stamped, outcome.started - 1) << dumps[0].filename();
    EXPECT_LE(stamped, outcome.ended + 1) << dumps[0].filename();

    struct stat status {};
    ASSERT_EQ(stat(dumps[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    const std::string dump = ReadAll(dumps[0]);
    EXPECT_EQ(Occurrences(dump, "\nsignal "), 1u) << dump.substr(0, 400);
    EXPECT_NE(dump.find(c.signalLine), std::string::npos) << dump.substr(0, 400);
    const std::size_t backtrace = dump.find("backtrace:\n");
    const std::size_t map = dump.find("memory map:\n");
    ASSERT_NE(backtrace, std::string::npos);
    ASSERT_NE(map, std::string::npos);
    EXPECT_GE(Occurrences(dump.substr(backtrace, map - backtrace), "\n"), 3u) << "no frames";
    EXPECT_NE(dump.find(probe.Program().string(), map), std::string::npos) << "the map names no executable";
    EXPECT_TRUE(dump.ends_with("end of dump\n"));
    if (std::string(c.mode) == "segv" || std::string(c.mode) == "twice") {
        ASSERT_EQ(outcome.firstLine.rfind("page 0x", 0), 0u) << outcome.firstLine;
        EXPECT_NE(dump.find("fault address " + outcome.firstLine.substr(5) + "\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashInChild,
    testing::Values(CrashCase{"segv", SIGSEGV, "signal 11 (SIGSEGV)"},
                    CrashCase{"abort", SIGABRT, "signal 6 (SIGABRT)"},
                    CrashCase{"uncaught", SIGABRT, "signal 6 (SIGABRT)"},
                    CrashCase{"overflow", SIGSEGV, "signal 11 (SIGSEGV)"},
                    // The second thread's fault while the first dump is written makes no second dump.
                    CrashCase{"twice", SIGSEGV, "signal 11 (SIGSEGV)"}),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.mode); });

} // namespace
} // namespace NexluminaBootStrapper
