// libFuzzer target: the table of contents parser.
#include "tests/installer/fuzz/XmlTablesFuzzer.h"
#include "tests/support/SlowestFuzzInput.h"

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    return RunTableParser(data, size, ParseFileToc, [](const FileToc& table) {
        for (const DownloadItem& item : table.Files) {
            // An entry's name is where its file is installed, so it must neither leave the folder
            // nor take a record's place; a size past 2147483647 that wrapped would show here as
            // negative.
            Require(IsSafeFileName(item.FileName) && !IsInstallerRecordName(item.FileName) && item.FileSize >= 0 &&
                    item.CompressedFileSize >= 0);
            // Empty unless a "STEAM" meta entry gives one. Record names pass, as no file in the
            // folder takes this name.
            Require(item.RemoteFileName.IsEmpty() || IsSafeFileName(item.RemoteFileName));
            for (const FilePatchInfo& patch : item.PatchInfos) {
                Require(patch.PatchFileSize >= 0);
            }
        }
        Require(table.PrimaryBinaryName.IsEmpty() || IsSafeFileName(table.PrimaryBinaryName));
    });
}
