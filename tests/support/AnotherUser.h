#pragma once

#include <sys/fsuid.h>
#include <sys/types.h>

#include <functional>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// The user and group of nobody, whom no test's file belongs to.
inline constexpr uid_t anotherUser = 65534;
inline constexpr gid_t anotherGroup = 65534;

// Runs work on a thread of its own whose file-system calls are judged as another user's (nobody),
// as a second user of the machine would make them, while the rest of the process stays as it is:
// the file-system ids are the thread's own, the threads it starts inherit them, and a root
// process's thread loses its power to pass over the files' modes with them. False, with nothing
// run, when the process may not take another user's ids (it does not run as root).
inline bool RunAsAnotherUser(const std::function<void()>& work)
{
    bool became = false;
    std::thread([&] {
        static_cast<void>(::setfsgid(anotherGroup));
        static_cast<void>(::setfsuid(anotherUser));
        // Each call gives the ids that were in force before it: asking again tells what holds.
        became = static_cast<uid_t>(::setfsuid(anotherUser)) == anotherUser &&
                 static_cast<gid_t>(::setfsgid(anotherGroup)) == anotherGroup;
        if (became) {
            work();
        }
    }).join();
    return became;
}

} // namespace NexluminaBootStrapper::Testing
