// libFuzzer target: Versions.blob, the record of a downloaded file table. The input's text (long ones
// too, see FuzzText) is the table, a line a file of tab-separated texts: name, version path, MD5,
// meta tag, the server's name, and patches as "patch MD5,base MD5;..."; the sizes are those texts'
// lengths. The blob has the size that its counts say, holds them, and every text ends within its
// field.
#include "installer/VersionsBlob.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

// The parts of the text between the separators.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t end; (end = text.find(separator)) != std::string_view::npos; text.remove_prefix(end + 1)) {
        parts.push_back(text.substr(0, end));
    }
    parts.push_back(text);
    return parts;
}

String Text(std::string_view bytes) { return String(std::string(bytes).c_str()); }

Array<DownloadItem> Table(std::string_view text)
{
    Array<DownloadItem> table;
    for (const std::string_view line : Split(text, '\n')) {
        std::vector<std::string_view> fields = Split(line, '\t');
        fields.resize(std::max<std::size_t>(fields.size(), 6));
        DownloadItem item;
        item.FileName = Text(fields[0]);
        item.FileVersionPath = Text(fields[1]);
        item.FileSize = static_cast<int32_t>(fields[0].size()) - 1;
        item.CompressedFileSize = static_cast<int32_t>(fields[1].size());
        item.MD5 = Text(fields[2]);
        item.MetaTag = Text(fields[3]);
        item.RemoteFileName = Text(fields[4]);
        if (!fields[5].empty()) {
            for (const std::string_view patch : Split(fields[5], ';')) {
                const std::size_t comma = patch.find(',');
                item.PatchInfos.Add(FilePatchInfo{static_cast<int32_t>(patch.size()), Text(patch.substr(0, comma)),
                                                  Text(comma == std::string_view::npos ? "" : patch.substr(comma + 1))});
            }
        }
        table.Add(item);
    }
    return table;
}

uint32_t NumberAt(const Array<uint8_t>& blob, uint32_t at)
{
    return blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 | static_cast<uint32_t>(blob[at + 3]) << 24;
}

// Each text field of the record at `at`, given by its offset and length, ends with a NUL.
void CheckFieldsEnd(const Array<uint8_t>& blob, uint32_t at, std::initializer_list<std::pair<uint32_t, uint32_t>> fields)
{
    for (const auto& [offset, length] : fields) {
        Check(blob[at + offset + length - 1] == 0, "a text fills its field");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    // Each file, two bytes of the input at the least, takes a record of 401 bytes: a sixteenth of
    // the usual length holds files enough for a square cost to show.
    const Testing::FuzzText input(data, size, std::size_t(64) << 10);
    const Array<DownloadItem> table = Table(input.View());
    const Array<uint8_t> blob = VersionsBlob::Build(table[0].FileName, table[0].MetaTag, table);
    uint32_t patches = 0;
    for (const DownloadItem& item : table) {
        patches += item.PatchInfos.Count();
    }
    Check(blob.Count() == VersionsBlob::HeaderBytes + table.Count() * VersionsBlob::FileRecordBytes +
                              patches * VersionsBlob::PatchRecordBytes,
          "the blob's size is not its records'");
    Check(NumberAt(blob, 270) == table.Count() && NumberAt(blob, 274) == patches, "the counts are not the table's");
    CheckFieldsEnd(blob, 0, {{0, 70}, {70, 200}});
    for (uint32_t file = 0; file < table.Count(); ++file) {
        const uint32_t at = VersionsBlob::HeaderBytes + file * VersionsBlob::FileRecordBytes;
        CheckFieldsEnd(blob, at, {{0, 150}, {150, 10}, {168, 33}, {201, 50}, {251, 150}});
        Check(NumberAt(blob, at + 160) == static_cast<uint32_t>(table[file].FileSize), "a size is not the file's");
    }
    const uint32_t patchesAt = VersionsBlob::HeaderBytes + table.Count() * VersionsBlob::FileRecordBytes;
    for (uint32_t patch = 0; patch < patches; ++patch) {
        const uint32_t at = patchesAt + patch * VersionsBlob::PatchRecordBytes;
        Check(NumberAt(blob, at) < table.Count(), "a patch names no file");
        CheckFieldsEnd(blob, at, {{8, 33}, {41, 33}});
    }
    return 0;
}
