#pragma once

#include "base/Array.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The zlib-format deflate of the whole input; false only when the compressor cannot start.
bool CompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output);

// The zlib-format inflate of the input. True only when the stream ended properly; bytes after its
// end are ignored. False on corrupt or truncated data, a stream that needs a preset dictionary, and
// output that would grow beyond maxOutputBytes. The output keeps what was produced before a
// failure (never more than maxOutputBytes).
bool DecompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output, uint32_t maxOutputBytes);

} // namespace NexluminaBootStrapper
