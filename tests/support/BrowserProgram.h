#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Testing {

// A shell script in the folder, named as the browser is, that a test puts first on the path or
// names as the browser. Each start adds a line to the folder's "starts" before the script's body
// runs.
class BrowserProgram {
public:
    BrowserProgram(const std::filesystem::path& folder, const std::string& body)
        : path_(folder / "chromium-headless-shell")
    {
        std::ofstream(path_) << "#!/bin/sh\n"
                             << "echo start >> '" << (folder / "starts").string() << "'\n"
                             << body;
        if (chmod(path_.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot make " + path_.string() + " executable");
        }
    }

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path Folder() const { return path_.parent_path(); }
    // How often the program was started.
    int Starts() const { return Lines("starts"); }
    // How many lines the folder's file of that name holds (none when there is no such file).
    int Lines(const std::string& name) const
    {
        std::ifstream file(Folder() / name);
        int lines = 0;
        for (std::string line; std::getline(file, line);) {
            ++lines;
        }
        return lines;
    }

private:
    std::filesystem::path path_;
};

} // namespace NexluminaBootStrapper::Testing
