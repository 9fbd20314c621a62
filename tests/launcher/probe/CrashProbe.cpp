// Installs the launcher's crash dump, then fails in the way its one argument names:
//   segv      writes to an inaccessible page, whose address it prints first
//   abort     calls abort
//   uncaught  throws an exception that nothing catches
//   overflow  overflows the main thread's stack
//   twice     writes to an inaccessible page on the main thread while a second thread, as soon as
//             the dump file appears, raises a fault of its own
#include "launcher/CrashDump.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

volatile int* InaccessiblePage()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::exit(3);
    }
    std::printf("page %p\n", page);
    std::fflush(stdout);
    return static_cast<volatile int*>(page);
}

int Recurse(int depth)
{
    volatile char ballast[512];
    ballast[0] = static_cast<char>(depth);
    return depth < 0 ? ballast[0] : Recurse(depth + 1) + ballast[0];
}

// Many small mappings of alternating access make the memory map long, so writing the dump takes
// long enough for the second thread's fault to come while it is written.
void LengthenMemoryMap()
{
    for (int i = 0; i < 20000; ++i) {
        if (mmap(nullptr, 4096, i % 2 == 0 ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
            MAP_FAILED) {
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (argc != 2 || !NexluminaBootStrapper::InstallCrashDump()) {
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "segv") {
        *InaccessiblePage() = 1;
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "uncaught") {
        throw std::runtime_error("nobody catches this");
    } else if (mode == "overflow") {
        return Recurse(0);
    } else if (mode == "twice") {
        LengthenMemoryMap();
        const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe").parent_path();
        std::thread([folder] {
            for (;;) {
                for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                    if (entry.path().extension() == ".dmp") {
                        std::raise(SIGFPE);
                    }
                }
            }
        }).detach();
        *InaccessiblePage() = 1;
    }
    return 4;
}
