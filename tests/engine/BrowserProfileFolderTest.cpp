#include "engine/BrowserProcess.h"
#include "engine/BrowserProfileFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace NexluminaBootStrapper::Engine {
namespace {

namespace fs = std::filesystem;

// A browser that waits until its pipe closes, as the real one closes down when its launcher ends.
std::unique_ptr<BrowserProcess> StartBrowser()
{
    return BrowserProcess::Start("/bin/sh", {"-c", "exec cat <&3 >/dev/null", "browser"}, false);
}

std::set<fs::path> ProfileFolders(const fs::path& temporary)
{
    std::set<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary)) {
        if (entry.path().filename().string().starts_with("nx-engine-")) {
            folders.insert(entry.path());
        }
    }
    return folders;
}

// A launcher in a process of its own that has started its browser and waits to be killed; its
// browser's profile folder is the one that its start made.
class LauncherProcess {
public:
    explicit LauncherProcess(const fs::path& temporary)
    {
        const std::set<fs::path> before = ProfileFolders(temporary);
        int ready[2];
        if (pipe(ready) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const std::unique_ptr<BrowserProcess> browser = StartBrowser();
            const char started = browser != nullptr ? 'y' : 'n';
            if (write(ready[1], &started, 1) == 1) {
                pause();
            }
            _exit(1);
        }
        close(ready[1]);
        char started = 'n';
        const bool told = pid_ > 0 && read(ready[0], &started, 1) == 1 && started == 'y';
        close(ready[0]);
        std::set<fs::path> made;
        std::ranges::set_difference(ProfileFolders(temporary), before, std::inserter(made, made.end()));
        EXPECT_TRUE(told && made.size() == 1) << "the launcher made no profile folder";
        if (made.size() == 1) {
            profile_ = *made.begin();
        }
    }
    ~LauncherProcess() { Kill(); }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    const fs::path& Profile() const { return profile_; }
    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    fs::path profile_;
};

void WriteFile(const fs::path& path)
{
    std::ofstream(path) << "kept";
}

// Every launcher that is killed leaves its browser's profile folder; the next browser's start removes
// the folders that killed launchers left, and only those: not a running launcher's, not another
// user's, not one that no launcher marked as its own, not what a link named so leads to, nor what
// links in a left folder lead to.
TEST(BrowserProfileFolder, TheFoldersThatKilledLaunchersLeftAreRemovedAtTheNextStart)
{
    const Testing::TemporaryFolder temporary("profile-folders");
    const Testing::TemporaryFolder outside("profile-links");
    const Testing::ScopedEnvironment temporaryFolder("TMPDIR", temporary.Path().string());

    LauncherProcess running(temporary.Path());
    LauncherProcess killed(temporary.Path());
    LauncherProcess linked(temporary.Path());
    LauncherProcess otherUsers(temporary.Path());
    for (LauncherProcess* launcher : {&killed, &linked, &otherUsers}) {
        launcher->Kill();
        ASSERT_TRUE(fs::is_directory(launcher->Profile())) << "a killed launcher leaves its folder";
    }
    // What the left folder's links lead to.
    WriteFile(outside.Path() / "file");
    fs::create_directory(outside.Path() / "folder");
    WriteFile(outside.Path() / "folder" / "file");
    fs::create_directory(killed.Profile() / "Default");
    WriteFile(killed.Profile() / "Default" / "Preferences");
    fs::create_symlink(outside.Path() / "file", killed.Profile() / "Default" / "file-link");
    fs::create_symlink(outside.Path() / "folder", killed.Profile() / "folder-link");
    // A link named as a profile folder, to a folder that a killed launcher left elsewhere.
    const fs::path elsewhere = outside.Path() / "left";
    fs::rename(linked.Profile(), elsewhere);
    const fs::path link = temporary.Path() / "nx-engine-link";
    fs::create_symlink(elsewhere, link);
    // A folder that no launcher marked: of a launcher before the marks, or on its way to its lock.
    const fs::path unmarked = temporary.Path() / "nx-engine-unmarked";
    fs::create_directory(unmarked);
    WriteFile(unmarked / "file");
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown(otherUsers.Profile().c_str(), 65534, 65534), 0);
    }

    std::unique_ptr<BrowserProcess> next = StartBrowser();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(killed.Profile()))) << "the killed launcher's folder";
    EXPECT_TRUE(fs::is_directory(running.Profile())) << "the running launcher's folder";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(elsewhere)) << "what a link named as a profile folder leads to";
    EXPECT_TRUE(fs::exists(unmarked / "file")) << "a folder that no launcher marked";
    EXPECT_TRUE(fs::exists(outside.Path() / "file") && fs::exists(outside.Path() / "folder" / "file"))
        << "what the left folder's links lead to";
    EXPECT_EQ(fs::is_directory(otherUsers.Profile()), asRoot) << "another user's folder";
    const std::set<fs::path> kept = ProfileFolders(temporary.Path());
    EXPECT_EQ(kept.size(), asRoot ? 5u : 4u) << "the next browser's own folder beside those";

    // A clean end removes the folder, and the running launcher's stays.
    next.reset();
    EXPECT_EQ(ProfileFolders(temporary.Path()).size(), kept.size() - 1);
    EXPECT_TRUE(fs::is_directory(running.Profile()));
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
