#pragma once

#include "platform/ProgramPath.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Testing {

// A program in the folder, named as the browser is, that runs the real browser, except that the
// first of its starts (or each, with every) ends by a segmentation fault as the browser's does now
// and then: at once, or after it has answered the engine's first call. Each start adds a line to
// the folder's "starts".
class EndingBrowser {
public:
    enum class When { AtOnce, AfterTheFirstAnswer };

    EndingBrowser(const std::filesystem::path& folder, When when, bool every = false)
        : path_(folder / "chromium-headless-shell")
    {
        const std::string real = Os::FindProgramOnPath("chromium-headless-shell");
        if (real.empty()) {
            throw std::runtime_error("no chromium-headless-shell on the PATH");
        }
        const std::string marker = (folder / "ended").string();
        // The first call's id, read up to its end, answered as the browser answers it.
        const std::string answer =
            "python3 -c 'import json, os\n"
            "data = b\"\"\n"
            "while not data.endswith(b\"\\0\"):\n"
            "    data += os.read(3, 65536)\n"
            "call = json.loads(data.split(b\"\\0\")[0])\n"
            "os.write(4, json.dumps({\"id\": call[\"id\"], \"result\": {}}).encode() + b\"\\0\")'\n";
        std::ofstream(path_) << "#!/bin/sh\n"
                             << "echo start >> '" << (folder / "starts").string() << "'\n"
                             << "if " << (every ? "true" : "mkdir '" + marker + "' 2>/dev/null") << "; then\n"
                             << (when == When::AfterTheFirstAnswer ? answer : "") << "  kill -SEGV $$\n"
                             << "fi\n"
                             << "exec '" << real << "' \"$@\"\n";
        if (chmod(path_.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot make " + path_.string() + " executable");
        }
    }

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path Folder() const { return path_.parent_path(); }
    // How often the program was started.
    int Starts() const
    {
        std::ifstream file(Folder() / "starts");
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
