#pragma once

#include "support/TemporaryFolder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The openssl command-line tool working on files in a temporary folder that is removed with the
// object.
class OpenSslTool {
public:
    std::filesystem::path Path(const std::string& name) const { return folder_.Path() / name; }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> Read(const std::string& name) const;
    // Runs openssl with the arguments and returns its standard output; throws when it fails.
    std::string Run(const std::vector<std::string>& arguments) const;

private:
    NexluminaBootStrapper::Testing::TemporaryFolder folder_{"nx-openssl"};
};
