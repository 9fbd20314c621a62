#pragma once

#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace NexluminaBootStrapper::Testing {

// PATH holds only a folder with an executable "xdg-open" while it lives (or none at all).
class FakeOpenerPath {
public:
    explicit FakeOpenerPath(bool withOpener) : folder_("fake-opener"), oldPath_(std::getenv("PATH"))
    {
        if (withOpener) {
            std::ofstream(Opener()) << "#!/bin/sh\nexit 0\n";
            std::filesystem::permissions(Opener(), std::filesystem::perms::owner_all);
        }
        setenv("PATH", folder_.Path().c_str(), 1);
    }
    ~FakeOpenerPath() { setenv("PATH", oldPath_.c_str(), 1); }
    FakeOpenerPath(const FakeOpenerPath&) = delete;
    FakeOpenerPath& operator=(const FakeOpenerPath&) = delete;

    std::string Opener() const { return (folder_.Path() / "xdg-open").string(); }

private:
    TemporaryFolder folder_;
    std::string oldPath_;
};

} // namespace NexluminaBootStrapper::Testing
