// libFuzzer target: the patch applier, with the patch from the fuzzer and a fixed old file. Whatever
// the patch, the target afterwards holds either its old content (result 0) or a file of the
// patch's new size (result 1), and no ".TEMP" is left beside it.
#include "base/Array.h"
#include "base/String.h"
#include "installer/BinaryPatchApplier.h"
#include "tests/support/SlowestFuzzInput.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t oldBytes = 4096;
// New files larger than this only make the run slow: the applier writes what the patch says.
constexpr uint64_t largestNewSize = 1 << 20;

// The same bytes as the seed corpus was made against.
std::vector<uint8_t> OldContent()
{
    std::vector<uint8_t> bytes(oldBytes);
    for (std::size_t i = 0; i < oldBytes; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    return bytes;
}

// Removed as the run ends.
const fs::path& Folder()
{
    static const Testing::TemporaryFolder folder("patch-fuzz");
    return folder.Path();
}

std::vector<uint8_t> Read(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint64_t NewSizeField(const uint8_t* data, std::size_t size)
{
    uint64_t magnitude = 0;
    for (std::size_t i = 0; i < 8 && 24 + i < size; ++i) {
        magnitude |= uint64_t{data[24 + i]} << (8 * i);
    }
    return magnitude & ~(uint64_t{1} << 63);
}

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    if (NewSizeField(data, size) > largestNewSize) {
        return 0;
    }
    static const std::vector<uint8_t> old = OldContent();
    const fs::path target = Folder() / "target";
    std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(old.data()),
                                                  static_cast<std::streamsize>(old.size()));
    Array<uint8_t> patch;
    if (size > 0) {
        patch.Insert(0, static_cast<uint32_t>(size), data);
    }
    const int32_t result = ApplyPatchFile(String(target.c_str()), patch);
    if (fs::exists(Folder() / "target.TEMP")) {
        Broken("a .TEMP was left behind");
    }
    if (result == 0 && Read(target) != old) {
        Broken("a failed patch changed the target");
    }
    if (result == 1 && fs::file_size(target) != NewSizeField(data, size)) {
        Broken("the patched target does not have the patch's new size");
    }
    return 0;
}
