#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The MD5 of a file in the install folder, read at most once, when first asked for: the checks
// of one download share one pass over the file.
class LocalFileDigest {
public:
    // Takes the file's size now: negative when it is missing.
    explicit LocalFileDigest(const String& path);

    int32_t Size() const { return size_; }
    // 32 lower-case hexadecimal digits; empty when the file is missing or cannot be read whole.
    const String& Text();

private:
    String path_;
    int32_t size_;
    bool read_ = false;
    String text_;
};

} // namespace NexluminaBootStrapper
