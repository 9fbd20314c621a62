#include "engine/BrowserProfileFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SyscallLatch.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace NexluminaBootStrapper::Engine {
namespace {

namespace fs = std::filesystem;
using LeftFolderRemoval = BrowserProfileFolder::LeftFolderRemoval;

constexpr uid_t kOtherUser = 65534;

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

// A launcher in a process of its own: it makes its browser's profile folder, lets its run's removal
// of left folders end, and waits to be killed.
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
            LeftFolderRemoval run;
            const std::unique_ptr<BrowserProfileFolder> profile = BrowserProfileFolder::Make(run);
            run.Wait();
            const char answer = profile != nullptr ? 'y' : 'n';
            if (write(ready[1], &answer, 1) == 1) {
                pause();
            }
            _exit(1);
        }
        close(ready[1]);
        char answer = 'n';
        const bool told = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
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

// Every launcher that is killed leaves its browser's profile folder; the next launcher's run removes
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
        ASSERT_EQ(chown(otherUsers.Profile().c_str(), kOtherUser, kOtherUser), 0);
    }

    LeftFolderRemoval run;
    std::unique_ptr<BrowserProfileFolder> next = BrowserProfileFolder::Make(run);
    ASSERT_NE(next, nullptr);
    run.Wait();
    EXPECT_FALSE(fs::exists(fs::symlink_status(killed.Profile()))) << "the killed launcher's folder";
    EXPECT_TRUE(fs::is_directory(running.Profile())) << "the running launcher's folder";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(elsewhere)) << "what a link named as a profile folder leads to";
    EXPECT_TRUE(fs::exists(unmarked / "file")) << "a folder that no launcher marked";
    EXPECT_TRUE(fs::exists(outside.Path() / "file") && fs::exists(outside.Path() / "folder" / "file"))
        << "what the left folder's links lead to";
    EXPECT_EQ(fs::is_directory(otherUsers.Profile()), asRoot) << "another user's folder";
    const std::set<fs::path> kept = ProfileFolders(temporary.Path());
    EXPECT_EQ(kept.size(), asRoot ? 5u : 4u) << "the next launcher's own folder beside those";

    // A clean end removes the folder, and the running launcher's stays.
    next.reset();
    EXPECT_EQ(ProfileFolders(temporary.Path()).size(), kept.size() - 1);
    EXPECT_TRUE(fs::is_directory(running.Profile()));
}

// Tells which entries of a folder are opened, by anyone, from its making on.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& folder) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_TRUE(watch_ >= 0 && inotify_add_watch(watch_, folder.c_str(), IN_OPEN) >= 0) << "no watch";
    }
    ~OpenWatch() { close(watch_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The names of those opened since the last look.
    std::set<std::string> Opened()
    {
        std::set<std::string> names;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = read(watch_, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0) {
                    names.insert(event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int watch_;
};

// Any local user can fill the temporary folder with entries named as profile folders, as many as
// they like: the removal tells them by their entries alone and opens none, whatever they are, and
// still removes this user's left folder.
TEST(BrowserProfileFolder, AnotherUsersEntriesArePassedByWithoutBeingOpened)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give entries to another user";
    }
    const Testing::TemporaryFolder temporary("profile-folders");
    const Testing::ScopedEnvironment temporaryFolder("TMPDIR", temporary.Path().string());
    LauncherProcess killed(temporary.Path());
    LauncherProcess othersKilled(temporary.Path());
    killed.Kill();
    othersKilled.Kill();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(othersKilled.Profile())) {
        ASSERT_EQ(lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
    }
    ASSERT_EQ(chown(othersKilled.Profile().c_str(), kOtherUser, kOtherUser), 0);
    struct Entry {
        const char* name;
        bool (*make)(const fs::path&);
    };
    const Entry entries[] = {
        {"nx-engine-closed", [](const fs::path& path) { return mkdir(path.c_str(), 0700) == 0; }},
        {"nx-engine-open", [](const fs::path& path) { return mkdir(path.c_str(), 0777) == 0; }},
        {"nx-engine-pipe", [](const fs::path& path) { return mkfifo(path.c_str(), 0666) == 0; }},
        {"nx-engine-file", [](const fs::path& path) { return std::ofstream(path).good(); }},
        {"nx-engine-link", [](const fs::path& path) { return symlink("/", path.c_str()) == 0; }},
    };
    for (const Entry& entry : entries) {
        const fs::path path = temporary.Path() / entry.name;
        ASSERT_TRUE(entry.make(path)) << entry.name;
        ASSERT_EQ(lchown(path.c_str(), kOtherUser, kOtherUser), 0) << entry.name;
    }
    OpenWatch watch(temporary.Path());

    LeftFolderRemoval run;
    const std::unique_ptr<BrowserProfileFolder> next = BrowserProfileFolder::Make(run);
    ASSERT_NE(next, nullptr);
    run.Wait();
    const std::set<std::string> opened = watch.Opened();

    EXPECT_FALSE(fs::exists(fs::symlink_status(killed.Profile()))) << "this user's left folder";
    EXPECT_TRUE(opened.contains(killed.Profile().filename().string())) << "the watch sees what is opened";
    EXPECT_TRUE(fs::is_directory(othersKilled.Profile()));
    EXPECT_FALSE(opened.contains(othersKilled.Profile().filename().string())) << "another user's left folder";
    for (const Entry& entry : entries) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(temporary.Path() / entry.name))) << entry.name;
        EXPECT_FALSE(opened.contains(entry.name)) << entry.name;
    }
}

// A browser start only begins the removal, on a thread of its own: the starts come back while that
// thread (the latch holds none but the threads that the starting one starts) is held at its first
// look into the temporary folder, and the later starts of the run begin no other.
TEST(BrowserProfileFolder, TheRemovalIsBegunOnceARunAndNotOnTheStartingThread)
{
    const Testing::TemporaryFolder temporary("profile-folders");
    const Testing::ScopedEnvironment temporaryFolder("TMPDIR", temporary.Path().string());
    LauncherProcess killed(temporary.Path());
    LauncherProcess killedLater(temporary.Path());
    killed.Kill();

    Testing::SyscallLatch latch({__NR_getdents64}, Testing::SyscallLatch::Holds::ThreadsItStarts);
    // After the latch, so that its removal has ended before the latch goes.
    LeftFolderRemoval run;
    std::promise<bool> armed;
    std::promise<void> started;
    std::unique_ptr<BrowserProfileFolder> first;
    std::unique_ptr<BrowserProfileFolder> restart;
    std::thread starts([&] {
        const bool filtered = latch.Arm();
        armed.set_value(filtered);
        if (!filtered) {
            return;
        }
        first = BrowserProfileFolder::Make(run);
        restart = BrowserProfileFolder::Make(run);
        started.set_value();
    });
    if (!armed.get_future().get()) {
        starts.join();
        GTEST_SKIP() << "the kernel offers no seccomp listener";
    }
    const bool returned = started.get_future().wait_for(Testing::hangLimit) == std::future_status::ready;
    const bool keptMeanwhile = fs::is_directory(killed.Profile());
    const bool held = keptMeanwhile && latch.WaitUntilHeld();
    latch.Open();
    starts.join();
    EXPECT_TRUE(returned) << "a start waited for the removal";
    ASSERT_TRUE(keptMeanwhile) << "a start removed the left folders itself";
    ASSERT_TRUE(held) << "no removal was begun";
    EXPECT_TRUE(first != nullptr && restart != nullptr);

    run.Wait();
    EXPECT_FALSE(fs::exists(fs::symlink_status(killed.Profile())));
    killedLater.Kill();
    const std::unique_ptr<BrowserProfileFolder> later = BrowserProfileFolder::Make(run);
    ASSERT_NE(later, nullptr);
    run.Wait();
    EXPECT_TRUE(fs::is_directory(killedLater.Profile())) << "a later start of the run removed left folders";
}

int FilesIn(const fs::path& folder)
{
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A launcher that ends while its removal runs waits only for the entry under way: asked to stop
// while a left folder is being emptied, or just as it is locked, the removal goes no further (it
// opens no other folder, and removes nothing more), the left folder it had begun keeps its mark, and
// a later run removes what is left.
TEST(BrowserProfileFolder, AStoppedRemovalEndsAtItsNextEntryAndALaterRunRemovesTheRest)
{
    struct Stop {
        const char* where;
        int heldCall;
    };
    const Stop stops[] = {{"while a file is removed", __NR_unlinkat}, {"as a folder is locked", __NR_flock}};
    for (const Stop& when : stops) {
        SCOPED_TRACE(when.where);
        const Testing::TemporaryFolder temporary("profile-folders");
        const Testing::ScopedEnvironment temporaryFolder("TMPDIR", temporary.Path().string());
        LauncherProcess firstKilled(temporary.Path());
        LauncherProcess secondKilled(temporary.Path());
        constexpr int kFiles = 20;
        int before = 0;
        for (LauncherProcess* launcher : {&firstKilled, &secondKilled}) {
            launcher->Kill();
            for (int file = 0; file < kFiles; ++file) {
                WriteFile(launcher->Profile() / ("file-" + std::to_string(file)));
            }
            before += FilesIn(launcher->Profile());
        }

        OpenWatch watch(temporary.Path());
        std::stop_source stop;
        Testing::SyscallLatch latch({when.heldCall});
        std::promise<bool> armed;
        std::thread removal([&] {
            const bool filtered = latch.Arm();
            armed.set_value(filtered);
            if (filtered) {
                BrowserProfileFolder::RemoveLeftFolders(temporary.Path().string(), stop.get_token());
            }
        });
        if (!armed.get_future().get()) {
            removal.join();
            GTEST_SKIP() << "the kernel offers no seccomp listener";
        }
        const bool held = latch.WaitUntilHeld();
        stop.request_stop();
        latch.Open();
        removal.join();
        ASSERT_TRUE(held) << "the removal never came to the call";
        EXPECT_EQ(watch.Opened().size(), 1u) << "the folders that the removal opened";
        ASSERT_TRUE(fs::is_directory(firstKilled.Profile()) && fs::is_directory(secondKilled.Profile()));
        EXPECT_GE(FilesIn(firstKilled.Profile()) + FilesIn(secondKilled.Profile()), before - 1)
            << "the removal went on after it was asked to stop";

        LeftFolderRemoval later;
        const std::unique_ptr<BrowserProfileFolder> next = BrowserProfileFolder::Make(later);
        ASSERT_NE(next, nullptr);
        later.Wait();
        EXPECT_FALSE(fs::exists(fs::symlink_status(firstKilled.Profile())));
        EXPECT_FALSE(fs::exists(fs::symlink_status(secondKilled.Profile())));
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
