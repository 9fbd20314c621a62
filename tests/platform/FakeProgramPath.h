#pragma once

#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// PATH holds only a folder with one executable of that name while it lives (or none at all). The
// program records the arguments of its last run and ends with the given exit code.
class FakeProgramPath {
public:
    FakeProgramPath(const std::string& name, bool present, int exitCode = 0)
        : folder_("fake-program"), program_(folder_.Path() / name), record_(folder_.Path() / "arguments"),
          oldPath_(std::getenv("PATH"))
    {
        if (present) {
            std::ofstream(program_) << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '"
                                    << record_.string() << "'\nexit " << exitCode << "\n";
            std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        }
        setenv("PATH", folder_.Path().c_str(), 1);
    }
    ~FakeProgramPath() { setenv("PATH", oldPath_.c_str(), 1); }
    FakeProgramPath(const FakeProgramPath&) = delete;
    FakeProgramPath& operator=(const FakeProgramPath&) = delete;

    std::string Program() const { return program_.string(); }
    // The arguments of the last run (the program's name not among them); nothing when it never ran.
    std::optional<std::vector<std::string>> LastArguments() const
    {
        std::ifstream file(record_, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::vector<std::string> arguments;
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
            arguments.push_back(text.substr(start, end - start));
        }
        return arguments;
    }

private:
    TemporaryFolder folder_;
    std::filesystem::path program_;
    std::filesystem::path record_;
    std::string oldPath_;
};

} // namespace NexluminaBootStrapper::Testing
