/*
 * Decompresses a bzip2 stream held in memory, feeding the library one window of input at a time.
 * Opening puts the prefix into the window as the first input; each read then refills the window
 * from the source as it empties and runs the decompressor until the caller's buffer is full, the
 * stream ends or an error comes. The window and the source position carry over between reads, so a
 * stream can be taken in pieces of any size.
 */
#include "installer/Bzip2MemoryReader.h"

#include "installer/ThreadBlockCache.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace NexluminaBootStrapper {

struct Bzip2MemoryReader {
    static constexpr int32_t WindowBytes = 5000;

    const uint8_t* source = nullptr;
    int32_t sourceLength = 0;
    // The next source byte to copy, not the next to decompress: bytes before it may still wait in
    // the window, as many as avail_in says.
    int32_t readPosition = 0;
    // The decompressor reads from here, never from the source itself.
    char window[WindowBytes] = {};
    bz_stream stream{};
};

namespace {

// The decompressor's tables, some megabytes, come from the opening thread's cache: a patch opens
// three streams, and an install applies many patches.
void* TakeTables(void* cache, int count, int size)
{
    // Both factors are widened first, so the product is not computed in int.
    return static_cast<ThreadBlockCache*>(cache)->Take(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
}

void GiveTables(void* cache, void* block)
{
    static_cast<ThreadBlockCache*>(cache)->Give(block);
}

void SetError(int32_t* bzerror, int32_t code)
{
    if (bzerror != nullptr) {
        *bzerror = code;
    }
}

// Refills the window from the source once the decompressor has used it up.
void Refill(Bzip2MemoryReader& reader)
{
    // Input still in the window must not be overwritten. A source of 12000 bytes arrives as 5000,
    // 5000 and 2000.
    if (reader.stream.avail_in != 0 || reader.readPosition >= reader.sourceLength) {
        return;
    }
    const int32_t count = std::min(reader.sourceLength - reader.readPosition, Bzip2MemoryReader::WindowBytes);
    std::memcpy(reader.window, reader.source + reader.readPosition, static_cast<std::size_t>(count));
    reader.readPosition += count;
    reader.stream.next_in = reader.window;
    reader.stream.avail_in = static_cast<unsigned>(count);
}

} // namespace

Bzip2MemoryReader* BZ2_bzReadOpenMem(int32_t* bzerror, const uint8_t* source, int32_t sourceLength,
                                     int32_t verbosity, int32_t small, const uint8_t* prefix, int32_t prefixCount)
{
    SetError(bzerror, BZ_OK);
    // A null prefix is accepted only with a count of 0, any other only with a count that fits the
    // window.
    const bool badPrefix = prefix == nullptr
                               ? prefixCount != 0
                               : prefixCount < 0 || prefixCount > Bzip2MemoryReader::WindowBytes;
    if (source == nullptr || sourceLength <= 0 || (small != 0 && small != 1) || verbosity < 0 || verbosity > 4 ||
        badPrefix) {
        SetError(bzerror, BZ_PARAM_ERROR);
        return nullptr;
    }
    auto* reader = new (std::nothrow) Bzip2MemoryReader;
    if (reader == nullptr) {
        SetError(bzerror, BZ_MEM_ERROR);
        return nullptr;
    }
    reader->source = source;
    reader->sourceLength = sourceLength;
    if (prefixCount > 0) {
        std::memcpy(reader->window, prefix, static_cast<std::size_t>(prefixCount));
    }
    reader->stream.bzalloc = TakeTables;
    reader->stream.bzfree = GiveTables;
    reader->stream.opaque = &ThreadBlockCache::ForThisThread();
    const int started = BZ2_bzDecompressInit(&reader->stream, verbosity, small);
    if (started != BZ_OK) {
        delete reader;
        SetError(bzerror, started);
        return nullptr;
    }
    // With a prefix, the source waits until avail_in has fallen to 0; without one, the first read
    // fills the window at once.
    reader->stream.next_in = reader->window;
    reader->stream.avail_in = static_cast<unsigned>(prefixCount);
    return reader;
}

int32_t BZ2_bzReadMem(int32_t* bzerror, Bzip2MemoryReader* reader, uint8_t* buffer, int32_t length)
{
    SetError(bzerror, BZ_OK);
    if (reader == nullptr || buffer == nullptr || length < 0) {
        SetError(bzerror, BZ_PARAM_ERROR);
        return 0;
    }
    if (length == 0) {
        return 0;
    }
    bz_stream& stream = reader->stream;
    stream.next_out = reinterpret_cast<char*>(buffer);
    stream.avail_out = static_cast<unsigned>(length);
    for (;;) {
        Refill(*reader);
        const int code = BZ2_bzDecompress(&stream);
        // An error returns 0 even when earlier passes have already put bytes into the buffer.
        if (code != BZ_OK && code != BZ_STREAM_END) {
            SetError(bzerror, code);
            return 0;
        }
        // Tested before the full buffer, so a stream ending exactly at the buffer's end still
        // reports BZ_STREAM_END. With length 100 and avail_out 40, 60 bytes were delivered.
        if (code == BZ_STREAM_END) {
            SetError(bzerror, BZ_STREAM_END);
            return length - static_cast<int32_t>(stream.avail_out);
        }
        if (stream.avail_out == 0) {
            return length;
        }
        // Reached only with room left in the buffer: the decompressor wants more input and there
        // is none.
        if (reader->readPosition >= reader->sourceLength && stream.avail_in == 0) {
            SetError(bzerror, BZ_UNEXPECTED_EOF);
            return 0;
        }
    }
}

void BZ2_bzReadCloseMem(int32_t* bzerror, Bzip2MemoryReader* reader)
{
    SetError(bzerror, BZ_OK);
    if (reader == nullptr) {
        return;
    }
    // Must come before the delete: it returns the tables through the hooks kept in the reader's
    // stream.
    BZ2_bzDecompressEnd(&reader->stream);
    delete reader;
}

} // namespace NexluminaBootStrapper
