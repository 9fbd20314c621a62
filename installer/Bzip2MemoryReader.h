#pragma once

#include <cstdint>

namespace NexluminaBootStrapper {

// A bzip2 stream read from a block of memory: the twins of the library's BZ2_bzReadOpen,
// BZ2_bzRead and BZ2_bzReadClose with a memory block in place of a C file. Each stores its result
// code (the library's BZ_ codes) through bzerror when that is not null. A reader is closed on the
// thread that opened it.
struct Bzip2MemoryReader;

// Null on a bad parameter, no memory, or a failed decompressor start. The prefix is input that an
// earlier reader already took from the source, at most 5000 bytes.
Bzip2MemoryReader* BZ2_bzReadOpenMem(int32_t* bzerror, const uint8_t* source, int32_t sourceLength,
                                     int32_t verbosity, int32_t small, const uint8_t* prefix, int32_t prefixCount);
// The bytes delivered: the length asked for, fewer when the stream ends (BZ_STREAM_END), 0 on an
// error (BZ_UNEXPECTED_EOF when the source ends inside the stream).
int32_t BZ2_bzReadMem(int32_t* bzerror, Bzip2MemoryReader* reader, uint8_t* buffer, int32_t length);
// A null reader is fine.
void BZ2_bzReadCloseMem(int32_t* bzerror, Bzip2MemoryReader* reader);

} // namespace NexluminaBootStrapper
