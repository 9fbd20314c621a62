/*
 * Drives zlib's streaming calls with fixed-size output chunks and collects the results in an
 * Array. CompressBuffer feeds the input chunk by chunk without flushing, then finishes the stream
 * with an empty chunk. DecompressBuffer feeds pieces to a ZlibInflater, whose sink appends each
 * produced chunk and refuses one that would pass the limit. The inflater keeps its zlib state
 * between pieces, so they must come in stream order.
 */
#include "base/Compression.h"

#include "base/AppendBytes.h"

#include <zlib.h>

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

constexpr uint32_t inflateChunkBytes = ZlibInflater::ChunkBytes;
// Only request bodies are deflated, and they are small: their output goes through a stack buffer.
constexpr uint32_t deflateChunkBytes = 16384;
constexpr int compressionLevel = 5;

uint32_t ChunkAt(const Array<uint8_t>& input, uint32_t offset, uint32_t chunkBytes)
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
    uint8_t buffer[deflateChunkBytes];
    // A full buffer may mean more output is waiting, so the loop ends only on one left partly
    // empty.
    do {
        stream.next_out = buffer;
        stream.avail_out = deflateChunkBytes;
        deflate(&stream, flush);
        AppendBytes(output, buffer, deflateChunkBytes - stream.avail_out);
    } while (stream.avail_out == 0);
}

} // namespace

// inflateInit writes into the stream, so stream_ must be made before started_, in the members'
// order of declaration.
ZlibInflater::ZlibInflater()
    : stream_(std::make_unique<z_stream>()), started_(inflateInit(stream_.get())),
      chunk_(std::make_unique_for_overwrite<uint8_t[]>(ChunkBytes))
{
}

ZlibInflater::~ZlibInflater()
{
    if (started_ == Z_OK) {
        inflateEnd(stream_.get());
    }
}

int ZlibInflater::Inflate(const uint8_t* piece, uint32_t count, const Sink& sink)
{
    uint8_t* const chunk = chunk_.get();
    stream_->next_in = count == 0 ? Z_NULL : const_cast<Bytef*>(piece);
    stream_->avail_in = count;
    int status = Z_OK;
    do {
        stream_->next_out = chunk;
        stream_->avail_out = ChunkBytes;
        status = inflate(stream_.get(), Z_NO_FLUSH);
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR) {
            return Z_DATA_ERROR;
        }
        if (status == Z_MEM_ERROR) {
            return status;
        }
        const uint32_t produced = ChunkBytes - stream_->avail_out;
        if (produced > 0) {
            // The sink's code ends the call at once, even if input is left.
            if (const int taken = sink(chunk, produced); taken != Z_OK) {
                return taken;
            }
        }
    } while (stream_->avail_out == 0 && status != Z_STREAM_END);
    // Z_BUF_ERROR only says that this piece cannot take the stream further.
    return status == Z_STREAM_END ? Z_STREAM_END : Z_OK;
}

// Input and output must be different arrays, because the output is cleared first.
bool CompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output)
{
    output.Clear();
    output.Reserve(input.Count());
    z_stream stream{};
    if (deflateInit(&stream, compressionLevel) != Z_OK) {
        return false;
    }
    for (uint32_t offset = 0; offset < input.Count(); offset += deflateChunkBytes) {
        const uint32_t n = ChunkAt(input, offset, deflateChunkBytes);
        FeedChunk(stream, input, offset, n);
        DeflateChunk(stream, Z_NO_FLUSH, output);
    }
    // Even an empty input gets this call, so it yields a complete stream of no bytes.
    FeedChunk(stream, input, 0, 0);
    DeflateChunk(stream, Z_FINISH, output);
    deflateEnd(&stream);
    return true;
}

bool DecompressBuffer(const Array<uint8_t>& input, Array<uint8_t>& output, uint32_t maxOutputBytes)
{
    output.Clear();
    output.Reserve(std::min(input.Count(), maxOutputBytes));
    ZlibInflater inflater;
    if (inflater.Started() != Z_OK) {
        return false;
    }
    const ZlibInflater::Sink append = [&](const uint8_t* bytes, uint32_t n) {
        // The output never exceeds the limit, so the subtraction cannot wrap. With a limit of 100
        // and 90 bytes held, a chunk of 20 is refused whole.
        if (n > maxOutputBytes - output.Count()) {
            return Z_DATA_ERROR;
        }
        AppendBytes(output, bytes, n);
        return Z_OK;
    };
    int status = Z_OK;
    for (uint32_t offset = 0; offset < input.Count() && status == Z_OK; offset += inflateChunkBytes) {
        status = inflater.Inflate(input.Data() + offset, ChunkAt(input, offset, inflateChunkBytes), append);
    }
    // Input that runs out while the status is still Z_OK was cut short, and empty input counts as
    // such.
    return status == Z_STREAM_END;
}

} // namespace NexluminaBootStrapper
