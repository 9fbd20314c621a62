// Runs the launcher's single-instance check: ends with 1 when it fails; otherwise prints "running"
// and stays until its standard input closes.
#include "launcher/SingleInstance.h"

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (!NexluminaBootStrapper::CheckSingleInstance(argc, argv)) {
        return 1;
    }
    std::puts("running");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
