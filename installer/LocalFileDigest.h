#pragma once

#include "base/String.h"
#include "files/LocalFileManager.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The MD5 of a file in the install folder, read at most once, when first asked for: the checks
// of one download share one pass over the file, which is opened once, for its size and its bytes.
class LocalFileDigest {
public:
    // Opens the file and takes its size now: negative when it is missing or cannot be opened.
    explicit LocalFileDigest(const String& path);

    int32_t Size() const { return size_; }
    // 32 lower-case hexadecimal digits; empty when the file is missing or cannot be read whole.
    const String& Text();

private:
    // Open until its bytes have been read.
    LocalFilePointer file_;
    int32_t size_;
    bool read_ = false;
    String text_;
};

} // namespace NexluminaBootStrapper
