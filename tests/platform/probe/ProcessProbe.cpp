// Writes one line per argument ("arg:" and the text) and one per open descriptor ("fd:" and the
// number) to the file named by NX_PROBE_OUTPUT, through a temporary file renamed at the end so a
// reader never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>

int main(int argc, char** argv)
{
    const char* output = std::getenv("NX_PROBE_OUTPUT");
    if (output == nullptr) {
        return 2;
    }
    std::string report;
    for (int i = 0; i < argc; ++i) {
        report += std::string("arg:") + argv[i] + "\n";
    }
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return 3;
    }
    while (const dirent* entry = readdir(descriptors)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::atoi(name.c_str()) != dirfd(descriptors)) {
            report += "fd:" + name + "\n";
        }
    }
    closedir(descriptors);

    const std::string temporary = std::string(output) + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        return 4;
    }
    std::fputs(report.c_str(), file);
    std::fclose(file);
    return std::rename(temporary.c_str(), output) == 0 ? 0 : 5;
}
