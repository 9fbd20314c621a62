#include "installer/VersionsBlob.h"

#include "base/TextConversion.h"

#include <algorithm>
#include <cstring>

namespace NexluminaBootStrapper {
namespace {

// Fills a zeroed record at its fields.
class Record {
public:
    explicit Record(uint32_t size) { bytes_.SetCount(size, 0); }

    // Cut so that the field still ends with a NUL byte.
    void Text(uint32_t at, uint32_t field, const String& text)
    {
        const WideToAnsi narrow(text.CStr());
        const std::size_t length = std::min<std::size_t>(std::strlen(narrow.Get()), field - 1);
        std::memcpy(bytes_.Data() + at, narrow.Get(), length);
    }
    void Number(uint32_t at, uint32_t value)
    {
        for (uint32_t i = 0; i < 4; ++i) {
            bytes_[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    void AppendTo(Array<uint8_t>& blob) const { blob.Insert(blob.Count(), bytes_, 0, Array<uint8_t>::npos); }
    void CopyTo(Array<uint8_t>& blob) const { std::memcpy(blob.Data(), bytes_.Data(), bytes_.Count()); }

private:
    Array<uint8_t> bytes_;
};

} // namespace

Array<uint8_t> VersionsBlob::Build(const String& versionText, const String& storageUrl,
                                   const Array<DownloadItem>& fileTable)
{
    Record header(HeaderBytes);
    header.Text(0, 70, versionText);
    header.Text(70, 200, storageUrl);
    header.Number(270, fileTable.Count());
    Array<uint8_t> blob;
    header.AppendTo(blob);
    for (const DownloadItem& item : fileTable) {
        Record file(FileRecordBytes);
        file.Text(0, 150, item.FileName);
        file.Text(150, 10, item.FileVersionPath);
        file.Number(160, static_cast<uint32_t>(item.FileSize));
        file.Number(164, static_cast<uint32_t>(item.CompressedFileSize));
        file.Text(168, 33, item.MD5);
        file.Text(201, 50, item.MetaTag);
        file.Text(251, 150, item.RemoteFileName);
        file.AppendTo(blob);
    }
    uint32_t patches = 0;
    for (uint32_t index = 0; index < fileTable.Count(); ++index) {
        for (const FilePatchInfo& info : fileTable[index].PatchInfos) {
            Record patch(PatchRecordBytes);
            patch.Number(0, index);
            patch.Number(4, static_cast<uint32_t>(info.PatchFileSize));
            patch.Text(8, 33, info.PatchFileMD5);
            patch.Text(41, 33, info.PrePatchMD5);
            patch.AppendTo(blob);
            ++patches;
        }
    }
    header.Number(274, patches);
    header.CopyTo(blob);
    return blob;
}

} // namespace NexluminaBootStrapper
