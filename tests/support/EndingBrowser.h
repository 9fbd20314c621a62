#pragma once

#include "platform/ProgramPath.h"
#include "tests/support/BrowserProgram.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Testing {

// A program in the folder, named as the browser is, that runs the real browser, except that the
// first of its starts (or each, with every) ends by a segmentation fault as the browser's does now
// and then: at once, or after it has answered the engine's first call. Each start adds a line to
// the folder's "starts".
class EndingBrowser : public BrowserProgram {
public:
    enum class When { AtOnce, AfterTheFirstAnswer };

    EndingBrowser(const std::filesystem::path& folder, When when, bool every = false)
        : BrowserProgram(folder, Body(folder, when, every))
    {
    }

private:
    static std::string Body(const std::filesystem::path& folder, When when, bool every)
    {
        const std::string real = Os::FindProgramOnPath("chromium-headless-shell");
        if (real.empty()) {
            throw std::runtime_error("no chromium-headless-shell on the PATH");
        }
        const std::string marker = (folder / "ended").string();
        // The first call, read to its end, answered as the browser answers it.
        const std::string answer = "python3 -c 'import json, os\n"
                                   "data = b\"\"\n"
                                   "while not data.endswith(b\"\\0\"):\n"
                                   "    data += os.read(3, 1)\n"
                                   "call = json.loads(data[:-1])\n"
                                   "os.write(4, json.dumps({\"id\": call[\"id\"], \"result\": {}}).encode() + b\"\\0\")'\n";
        return "if " + (every ? std::string("true") : "mkdir '" + marker + "' 2>/dev/null") + "; then\n" +
               (when == When::AfterTheFirstAnswer ? answer : "") + "  kill -SEGV $$\n" + "fi\n" + "exec '" + real +
               "' \"$@\"\n";
    }
};

} // namespace NexluminaBootStrapper::Testing
