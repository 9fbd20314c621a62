#include "installer/LocalFileDigest.h"

#include "base/Md5.h"
#include "files/LocalFileManager.h"

#include <algorithm>
#include <memory>

namespace NexluminaBootStrapper {
namespace {

constexpr int32_t pieceBytes = 64 * 1024;

// From the file's start, where it was opened.
String DigestOf(LocalFileHandle& file, int32_t size)
{
    const auto piece = std::make_unique<uint8_t[]>(pieceBytes);
    Md5 md5;
    for (int32_t done = 0; done < size;) {
        const auto wanted = static_cast<std::size_t>(std::min(size - done, pieceBytes));
        if (std::fread(piece.get(), 1, wanted, file.stream) != wanted) {
            return String();
        }
        md5.Update(piece.get(), static_cast<uint32_t>(wanted));
        done += static_cast<int32_t>(wanted);
    }
    md5.Final();
    return md5.ToHexString();
}

} // namespace

LocalFileDigest::LocalFileDigest(const String& path)
    : file_(LocalFileManager::OpenFile(path, false)), size_(LocalFileManager::GetOpenFileSize(file_.get()))
{
}

const String& LocalFileDigest::Text()
{
    if (!read_) {
        read_ = true;
        if (size_ >= 0) {
            text_ = DigestOf(*file_, size_);
        }
        file_.reset();
    }
    return text_;
}

} // namespace NexluminaBootStrapper
