// libFuzzer target: the pack list parser.
#include "tests/installer/fuzz/XmlTablesFuzzer.h"
#include "tests/support/SlowestFuzzInput.h"

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    return RunTableParser(data, size, ParseInitialPacks, [](const InitialPacks& table) {
        for (const DownloadItem& pack : table.Packs) {
            // The name goes unchecked: the parser makes it from the index, 3 giving PACK3.FILE,
            // itself a record name.
            Require(pack.FileSize >= 0);
        }
        for (const PackFileEntry& entry : table.Entries) {
            // Unlike a pack's, a piece's name comes from the text itself, so it must pass both
            // name checks.
            Require(IsSafeFileName(entry.FileName) && !IsInstallerRecordName(entry.FileName) && entry.FileSize >= 0 &&
                    entry.FileOffset >= 0);
        }
    });
}
