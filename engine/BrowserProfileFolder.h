#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace NexluminaBootStrapper::Engine {

// A browser's profile folder, "nx-engine-*" in the temporary folder: made fresh, locked while it
// lives, so that other launchers know that its launcher runs, and removed with all it holds when it
// ends. A launcher that was killed leaves its folders unlocked; the first folder of each launcher's
// run begins their removal. No removal follows a link: a link is removed itself, never what it
// leads to.
class BrowserProfileFolder {
public:
    // The removal of the folders that ended launchers left, begun once a run on a thread of its
    // own, so that no browser start waits for it however many entries the temporary folder holds.
    // Ending it stops the removal at its next entry and waits only for that; a folder it had begun
    // keeps its mark, and a later run removes what is left. Used from one thread at a time.
    class LeftFolderRemoval {
    public:
        // The launcher's own, which its first browser start begins and its end stops.
        static LeftFolderRemoval& OfThisRun();

        LeftFolderRemoval() = default;
        LeftFolderRemoval(const LeftFolderRemoval&) = delete;
        LeftFolderRemoval& operator=(const LeftFolderRemoval&) = delete;
        // Stops the removal at its next entry, and waits for that.
        ~LeftFolderRemoval() = default;

        // Begins the removal in that folder unless this began one before.
        void BeginOnce(std::string temporaryFolder);
        // Until the removal begun has ended.
        void Wait();

    private:
        bool begun_ = false;
        // Last: it reads nothing of this, and is stopped and joined first.
        std::jthread thread_;
    };

    // Makes one, first beginning the run's removal of left folders; null when none can be made
    // (errno says why).
    static std::unique_ptr<BrowserProfileFolder> Make(LeftFolderRemoval& run = LeftFolderRemoval::OfThisRun());
    // Removes the folders of the temporary folder that a launcher left: this user's, marked as a
    // launcher's profile and locked by no one. A folder of a running launcher, one without the mark
    // (of a launcher that marked none, or on its way to its lock) and a link are left as they are;
    // an entry of another user, or one that is no folder, is passed by without being opened. Once
    // stop is asked for, it ends at the next entry.
    static void RemoveLeftFolders(const std::string& temporaryFolder, const std::stop_token& stop = {});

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
