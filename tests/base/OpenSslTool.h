#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The openssl command-line tool working on files in a temporary folder that is removed with the
// object.
class OpenSslTool {
public:
    OpenSslTool();
    OpenSslTool(const OpenSslTool&) = delete;
    OpenSslTool& operator=(const OpenSslTool&) = delete;
    ~OpenSslTool();

    std::filesystem::path Path(const std::string& name) const { return folder_ / name; }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> Read(const std::string& name) const;
    // Runs openssl with the arguments and returns its standard output; throws when it fails.
    std::string Run(const std::vector<std::string>& arguments) const;

private:
    std::filesystem::path folder_;
};
