#pragma once

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The names of this process's threads that are not ending. A thread that has just been joined
// may still be listed for a while after the join returns, as the system takes it down: the
// kernel's flags for the task say that it is ending (PF_EXITING), and such a thread is left out.
inline std::vector<std::string> LiveThreadNames()
{
    constexpr unsigned long ending = 0x4;
    std::vector<std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream file(std::string("/proc/self/task/") + entry->d_name + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // "tid (name) state ppid pgrp session tty tpgid flags ...": the name may hold anything.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string skipped;
        for (int field = 0; field < 6; ++field) {
            fields >> skipped;
        }
        unsigned long flags = 0;
        if (fields >> flags && (flags & ending) == 0) {
            names.push_back(stat.substr(open + 1, close - open - 1));
        }
    }
    ::closedir(tasks);
    return names;
}

} // namespace NexluminaBootStrapper::Testing
