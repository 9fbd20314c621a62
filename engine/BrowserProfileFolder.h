#pragma once

#include <memory>
#include <string>

namespace NexluminaBootStrapper::Engine {

// A browser's profile folder, "nx-engine-*" in the temporary folder: made fresh, locked while it
// lives, so that other launchers know that its launcher runs, and removed with all it holds when it
// ends. A launcher that was killed leaves its folders unlocked; each new folder first removes those.
// No removal follows a link: a link is removed itself, never what it leads to.
class BrowserProfileFolder {
public:
    // Removes the folders that ended launchers left, then makes one; null when none can be made
    // (errno says why).
    static std::unique_ptr<BrowserProfileFolder> Make();
    // Removes the folders of the temporary folder that a launcher left: this user's, marked as a
    // launcher's profile and locked by no one. A folder of a running launcher, of another user, one
    // without the mark (of a launcher that marked none, or on its way to its lock) and a link are
    // left as they are.
    static void RemoveLeftFolders();

    BrowserProfileFolder(const BrowserProfileFolder&) = delete;
    BrowserProfileFolder& operator=(const BrowserProfileFolder&) = delete;
    ~BrowserProfileFolder();

    const std::string& Path() const { return path_; }

private:
    BrowserProfileFolder(std::string path, int folder);

    std::string path_;
    // The folder, open and locked while this lives.
    int folder_;
};

} // namespace NexluminaBootStrapper::Engine
