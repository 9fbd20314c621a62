#pragma once

#include "base/Array.h"

#include <cstdint>
#include <functional>
#include <memory>

struct z_stream_s;

namespace NexluminaBootStrapper {

// One zlib-format stream inflated piece by piece: each piece of input goes through inflate into
// output chunks of ChunkBytes while they come out full, and every chunk goes to the sink as it
// is produced. The results are zlib's codes.
class ZlibInflater {
public:
    // What the callers feed at once, and what each output chunk holds: in large blocks zlib copies
    // little of its output into its window, and the sink's writes and the callers' reads are few.
    static constexpr uint32_t ChunkBytes = 256 * 1024;
    // Takes produced bytes; Z_OK goes on, any other code ends the inflation with it.
    using Sink = std::function<int(const uint8_t* bytes, uint32_t count)>;

    ZlibInflater();
    ~ZlibInflater();
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    // inflateInit's result: Z_OK when the stream takes input.
    int Started() const { return started_; }
    // Z_OK when the piece is used up and the stream wants more, Z_STREAM_END at its end (bytes
    // after it are ignored), Z_DATA_ERROR for corrupt data or a stream that needs a preset
    // dictionary, Z_MEM_ERROR, or the sink's code.
    int Inflate(const uint8_t* piece, uint32_t count, const Sink& sink);

private:
    std::unique_ptr<z_stream_s> stream_;
    int started_;
    // The output chunk, too large for a stack.
    std::unique_ptr<uint8_t[]> chunk_;
};

// The zlib-format deflate of the whole input; false only when the compressor cannot start.
bool CompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output);

// The zlib-format inflate of the input. True only when the stream ended properly; bytes after its
// end are ignored. False on corrupt or truncated data, a stream that needs a preset dictionary, and
// output that would grow beyond maxOutputBytes. The output keeps what was produced before a
// failure (never more than maxOutputBytes).
bool DecompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output, uint32_t maxOutputBytes);

} // namespace NexluminaBootStrapper
