// The demo game: what the launcher starts in the demo. It records the program path and the
// arguments it was given in "DemoGameRun.json" beside itself, readable by its owner only (the
// arguments carry the user's token), and says on standard output that it started.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace NexluminaBootStrapper::DemoGame {
namespace {

namespace fs = std::filesystem;

constexpr const char* recordName = "DemoGameRun.json";

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Record(int argc, char** argv)
{
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            arguments += ',';
        }
        arguments += JsonString(argv[i]);
    }
    return "{\"program\":" + JsonString(argc > 0 ? argv[0] : "") + ",\"arguments\":[" + arguments + "]}\n";
}

// Written beside the target and renamed over it, so that a reader never sees half of it.
bool WriteRecord(const fs::path& path, const std::string& record)
{
    const fs::path temporary = fs::path(path).concat(".part");
    std::error_code error;
    fs::remove(temporary, error);
    std::ofstream(temporary, std::ios::binary).close();
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
    if (error) {
        return false;
    }
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << record;
    file.close();
    if (!file) {
        return false;
    }
    fs::rename(temporary, path, error);
    return !error;
}

int Run(int argc, char** argv)
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "Demo game: cannot find its own folder: %s\n", error.message().c_str());
        return 1;
    }
    const fs::path record = program.parent_path() / recordName;
    if (!WriteRecord(record, Record(argc, argv))) {
        std::fprintf(stderr, "Demo game: cannot write %s\n", record.c_str());
        return 1;
    }
    std::printf("Hollowmere Wardenfell Evertide (demo) started with %d arguments; they are in %s\n", argc - 1,
                record.c_str());
    return 0;
}

} // namespace
} // namespace NexluminaBootStrapper::DemoGame

int main(int argc, char** argv)
{
    return NexluminaBootStrapper::DemoGame::Run(argc, argv);
}
