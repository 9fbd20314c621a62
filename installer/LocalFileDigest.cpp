#include "installer/LocalFileDigest.h"

#include "base/Md5.h"
#include "files/LocalFileManager.h"

#include <algorithm>
#include <memory>

namespace NexluminaBootStrapper {
namespace {

constexpr int32_t pieceBytes = 64 * 1024;

String DigestOf(const String& path, int32_t size)
{
    const LocalFilePointer file(LocalFileManager::OpenFile(path, false));
    if (!file) {
        return String();
    }
    const auto piece = std::make_unique<uint8_t[]>(pieceBytes);
    Md5 md5;
    for (int32_t done = 0; done < size;) {
        const auto wanted = static_cast<std::size_t>(std::min(size - done, pieceBytes));
        if (std::fread(piece.get(), 1, wanted, file->stream) != wanted) {
            return String();
        }
        md5.Update(piece.get(), static_cast<uint32_t>(wanted));
        done += static_cast<int32_t>(wanted);
    }
    md5.Final();
    return md5.ToHexString();
}

} // namespace

LocalFileDigest::LocalFileDigest(const String& path) : path_(path), size_(LocalFileManager::GetFileSize(path)) {}

const String& LocalFileDigest::Text()
{
    if (!read_) {
        read_ = true;
        if (size_ >= 0) {
            text_ = DigestOf(path_, size_);
        }
    }
    return text_;
}

} // namespace NexluminaBootStrapper
