#include "base/Compression.h"

#include "base/AppendBytes.h"

#include <zlib.h>

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

constexpr uint32_t chunkBytes = 16384;
constexpr int compressionLevel = 5;

uint32_t ChunkAt(const Array<uint8_t>& input, uint32_t offset)
{
    return std::min(chunkBytes, input.Count() - offset);
}

// Points the stream at the input chunk; an empty chunk is given without a pointer.
void FeedChunk(z_stream& stream, const Array<uint8_t>& input, uint32_t offset, uint32_t n)
{
    stream.next_in = n == 0 ? Z_NULL : const_cast<Bytef*>(input.Data() + offset);
    stream.avail_in = n;
}

// Runs deflate with the given flush into the stack buffer while it fills it.
void DeflateChunk(z_stream& stream, int flush, Array<uint8_t>& output)
{
    uint8_t buffer[chunkBytes];
    do {
        stream.next_out = buffer;
        stream.avail_out = chunkBytes;
        deflate(&stream, flush);
        AppendBytes(output, buffer, chunkBytes - stream.avail_out);
    } while (stream.avail_out == 0);
}

enum class InflateStep { more, ended, failed };

InflateStep InflateChunk(z_stream& stream, Array<uint8_t>& output, uint32_t maxOutputBytes)
{
    uint8_t buffer[chunkBytes];
    int status = Z_OK;
    do {
        stream.next_out = buffer;
        stream.avail_out = chunkBytes;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR) {
            return InflateStep::failed;
        }
        const uint32_t produced = chunkBytes - stream.avail_out;
        if (produced > maxOutputBytes - output.Count()) {
            return InflateStep::failed;
        }
        AppendBytes(output, buffer, produced);
    } while (stream.avail_out == 0 && status != Z_STREAM_END);
    return status == Z_STREAM_END ? InflateStep::ended : InflateStep::more;
}

} // namespace

bool CompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output)
{
    output.Clear();
    output.Reserve(input.Count());
    z_stream stream{};
    if (deflateInit(&stream, compressionLevel) != Z_OK) {
        return false;
    }
    for (uint32_t offset = 0; offset < input.Count(); offset += chunkBytes) {
        const uint32_t n = ChunkAt(input, offset);
        FeedChunk(stream, input, offset, n);
        DeflateChunk(stream, Z_NO_FLUSH, output);
    }
    FeedChunk(stream, input, 0, 0);
    DeflateChunk(stream, Z_FINISH, output);
    deflateEnd(&stream);
    return true;
}

bool DecompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output, uint32_t maxOutputBytes)
{
    output.Clear();
    output.Reserve(std::min(input.Count(), maxOutputBytes));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    InflateStep step = InflateStep::more;
    for (uint32_t offset = 0; offset < input.Count() && step == InflateStep::more; offset += chunkBytes) {
        const uint32_t n = ChunkAt(input, offset);
        FeedChunk(stream, input, offset, n);
        step = InflateChunk(stream, output, maxOutputBytes);
    }
    inflateEnd(&stream);
    return step == InflateStep::ended;
}

} // namespace NexluminaBootStrapper
