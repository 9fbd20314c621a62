/*
 * Hands a child process the path of an output file through an environment variable, then parses
 * the lines found there. The object must exist before the child starts, as the child gets its
 * environment at that point.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// What the process probe program (tests/platform/probe) saw of itself.
struct ProbeReport {
    std::vector<std::string> arguments;
    std::vector<int> descriptors;
};

// Gives the probe a fresh output file through its environment, and reads what it wrote.
class ProbeOutput {
public:
    ProbeOutput() : path_(std::filesystem::path(testing::TempDir()) / ("probe-" + TestName()))
    {
        // A file left by an earlier run would make Written true too soon.
        std::filesystem::remove(path_);
        setenv("NX_PROBE_OUTPUT", path_.c_str(), 1);
    }
    ~ProbeOutput()
    {
        unsetenv("NX_PROBE_OUTPUT");
        std::filesystem::remove(path_);
    }
    ProbeOutput(const ProbeOutput&) = delete;
    ProbeOutput& operator=(const ProbeOutput&) = delete;

    bool Written() const { return std::filesystem::exists(path_); }

    // A missing file gives an empty report, just as an empty file does; Written tells them apart.
    ProbeReport Read() const
    {
        ProbeReport report;
        std::ifstream file(path_);
        for (std::string line; std::getline(file, line);) {
            // "arg:-x" gives "-x" and "fd:3" gives 3; lines with neither prefix are skipped.
            if (line.starts_with("arg:")) {
                report.arguments.push_back(line.substr(4));
            } else if (line.starts_with("fd:")) {
                report.descriptors.push_back(std::stoi(line.substr(3)));
            }
        }
        return report;
    }

private:
    // Needs a running test: current_test_info is null outside one.
    static std::string TestName()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // Parameterized names hold slashes, which would read as folders: "A/B.C/0" becomes
        // "A_B.C_0".
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }

    std::filesystem::path path_;
};

} // namespace NexluminaBootStrapper::Testing
