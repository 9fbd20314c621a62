#pragma once

#include "tests/support/BrowserProgram.h"

#include <filesystem>
#include <string>

namespace NexluminaBootStrapper::Testing {

// A program named as the browser is that answers the first call of a core of its own (whose id is
// 1) without reading it, leaves the file "answered" in its folder, and then lives on without
// reading a byte of its pipe, as a browser that hangs. Each start adds a line to the folder's
// "starts".
class UnreadingBrowser : public BrowserProgram {
public:
    explicit UnreadingBrowser(const std::filesystem::path& folder)
        : BrowserProgram(folder, "printf '{\"id\":1,\"result\":{}}\\0' >&4\n"
                                 ": > '" + (folder / "answered").string() + "'\n"
                                 "exec sleep 600\n")
    {
    }

    bool Answered() const { return std::filesystem::exists(Folder() / "answered"); }
};

} // namespace NexluminaBootStrapper::Testing
