/*
 * Rebuilds a new file from an old one and a BSDIFF40 patch held in memory: a 32-byte header, then
 * three bzip2 streams for control, diff and extra bytes. The header is checked first; then a run
 * opens the streams and follows the control triples, reading the old file at moving positions and
 * writing the new one front to back. Around that, the output is opened, closed and removed on
 * failure, and for patching in place it is moved over the target only once complete.
 */
#include "installer/BinaryPatchApplier.h"

#include "base/DebugLog.h"
#include "base/Md5.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/Bzip2MemoryReader.h"
#include "installer/ThreadBlockCache.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace NexluminaBootStrapper {
namespace {

constexpr int32_t workBufferBytes = 5242880;
// The diff step: new bytes in the first half, old bytes in the second.
constexpr int32_t halfBufferBytes = workBufferBytes / 2;
constexpr uint32_t headerBytes = 32;
constexpr int64_t largest = std::numeric_limits<int32_t>::max();

struct ReaderCloser {
    void operator()(Bzip2MemoryReader* reader) const { BZ2_bzReadCloseMem(nullptr, reader); }
};
using ReaderPointer = std::unique_ptr<Bzip2MemoryReader, ReaderCloser>;

// Logs and gives 0, the failure result of the int32_t steps, so that a check can log and leave in
// one statement; success is 1.
int32_t Fail(const char* message)
{
    DebugLog("GenerateFileDiff: %s", message);
    return 0;
}

// An 8-byte sign-magnitude integer, least significant byte first; none when its magnitude does
// not fit 32 bits.
std::optional<int64_t> ReadOffset(const uint8_t* bytes)
{
    // The top bit of the last byte is the sign and is masked off here: 05 00 00 00 00 00 00 80
    // gives magnitude 5, value -5.
    uint64_t magnitude = bytes[7] & 0x7Fu;
    for (int i = 6; i >= 0; --i) {
        magnitude = magnitude << 8 | bytes[i];
    }
    if (magnitude > static_cast<uint64_t>(largest)) {
        return std::nullopt;
    }
    const auto value = static_cast<int64_t>(magnitude);
    return (bytes[7] & 0x80u) != 0 ? -value : value;
}

bool Succeeded(int32_t code)
{
    return code == BZ_OK || code == BZ_STREAM_END;
}

// Reads count bytes of the old file at offset; false unless all of them arrive.
bool ReadOld(LocalFileHandle* old, uint8_t* buffer, int64_t offset, int32_t count)
{
    return std::fseek(old->stream, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(buffer, 1, static_cast<std::size_t>(count), old->stream) == static_cast<std::size_t>(count);
}

// The cast holds because offsets stay below the new size, which the header check limits to 32
// bits.
void WritePiece(LocalFileHandle* output, const uint8_t* bytes, int64_t offset, int32_t count)
{
    LocalFileManager::WriteToFileAt(output, bytes, static_cast<int32_t>(offset), count);
    LocalFileManager::FlushFile(output);
}

// One pass over a patch: Run may start only after Open has returned 1. The output and the digest
// are borrowed; the old file and the three readers are owned and closed with the object.
class PatchRun {
public:
    PatchRun(LocalFileHandle* output, int64_t newSize, Md5* written)
        : output_(output), newSize_(newSize), written_(written)
    {
    }

    int32_t Open(const String& oldPath, const uint8_t* patch, int32_t patchLength, int64_t controlLength,
                 int64_t diffLength);
    int32_t Run();

private:
    int32_t Triple(int64_t x, int64_t y, int64_t z);
    // Adds x bytes of the diff block to x bytes of the old file; false when the stream ends early.
    bool DiffStep(int64_t x);
    bool ExtraStep(int64_t y);
    // The new file is written in order: its digest follows the pieces.
    void WriteNext(const uint8_t* bytes, int64_t offset, int32_t count);

    LocalFileHandle* output_;
    int64_t newSize_;
    Md5* written_;
    int32_t oldSize_ = -1;
    LocalFilePointer old_;
    ReaderPointer control_;
    ReaderPointer diff_;
    ReaderPointer extra_;
    CachedBlock buffer_{workBufferBytes};
    // Stays between 0 and newSize_. The old position below may leave the old file between triples
    // and is checked only when bytes are to be read there.
    int64_t newPosition_ = 0;
    int64_t oldPosition_ = 0;
};

int32_t PatchRun::Open(const String& oldPath, const uint8_t* patch, int32_t patchLength, int64_t controlLength,
                       int64_t diffLength)
{
    oldSize_ = LocalFileManager::GetFileSize(oldPath);
    if (oldSize_ < 0) {
        return Fail("Missing old file");
    }
    // Each reader gets everything from its offset to the patch's end, not just its own block. With
    // a control length of 100 and a diff length of 200, the streams start at 32, 132 and 332.
    const auto openAt = [&](int64_t offset) {
        return ReaderPointer(BZ2_bzReadOpenMem(nullptr, patch + offset, patchLength - static_cast<int32_t>(offset), 0,
                                               0, nullptr, 0));
    };
    control_ = openAt(headerBytes);
    if (!control_) {
        return Fail("BZ2_bzReadOpenMem error 1");
    }
    diff_ = openAt(headerBytes + controlLength);
    if (!diff_) {
        return Fail("BZ2_bzReadOpenMem error 2");
    }
    extra_ = openAt(headerBytes + controlLength + diffLength);
    if (!extra_) {
        return Fail("BZ2_bzReadOpenMem error 3");
    }
    if (buffer_.Get() == nullptr) {
        return Fail("Out of memory");
    }
    old_.reset(LocalFileManager::OpenFile(oldPath, false));
    if (!old_) {
        return Fail("Cannot open old file");
    }
    return 1;
}

int32_t PatchRun::Run()
{
    if (newSize_ > 0) {
        // The output takes its final length before the first step.
        const uint8_t zero = 0;
        // Written past WriteNext, so this placeholder byte never enters the digest.
        WritePiece(output_, &zero, newSize_ - 1, 1);
    }
    // With an old file of 100 bytes and a new size of 60, the triple (40, 20, -10) adds 40 diff
    // bytes to old bytes 0 to 39, copies 20 extra bytes to 40 to 59, and leaves the old position
    // at 30.
    while (newPosition_ < newSize_) {
        uint8_t bytes[8];
        int64_t values[3];
        for (int64_t& value : values) {
            int32_t code = BZ_OK;
            const int32_t got = BZ2_bzReadMem(&code, control_.get(), bytes, sizeof bytes);
            if (got < static_cast<int32_t>(sizeof bytes) || !Succeeded(code)) {
                return Fail("BZ2_bzReadMem error 3");
            }
            // A value beyond 32 bits fails the check of its step below.
            value = ReadOffset(bytes).value_or(std::numeric_limits<int64_t>::max());
        }
        if (Triple(values[0], values[1], values[2]) == 0) {
            return 0;
        }
    }
    return 1;
}

int32_t PatchRun::Triple(int64_t x, int64_t y, int64_t z)
{
    // Compared with what remains instead of being added to the position: x may be the largest
    // 64-bit value, and a sum would overflow.
    if (x < 0 || x > newSize_ - newPosition_) {
        return Fail("Corrupt patch on size");
    }
    if (x > 0 && (oldPosition_ < 0 || x > oldSize_ - oldPosition_)) {
        return Fail("Corrupt patch on old range");
    }
    if (!DiffStep(x)) {
        return Fail("Corrupt patch on read diff");
    }
    // Both positions move only after the diff step, which takes them as its starting points.
    newPosition_ += x;
    oldPosition_ += x;
    if (y < 0 || y > newSize_ - newPosition_) {
        return Fail("Corrupt patch on size 2");
    }
    if (!ExtraStep(y)) {
        return Fail("Corrupt patch on read extra string");
    }
    newPosition_ += y;
    if (z < -largest || z > largest) {
        return Fail("Corrupt patch on old range");
    }
    oldPosition_ += z;
    return 1;
}

bool PatchRun::DiffStep(int64_t x)
{
    uint8_t* const newBytes = buffer_.Get();
    uint8_t* const oldBytes = buffer_.Get() + halfBufferBytes;
    int32_t code = BZ_OK;
    int64_t done = 0;
    while (done < x) {
        // With x = 6000000 the pieces are 2621440, 2621440 and 757120 bytes.
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(x - done, halfBufferBytes));
        const int32_t got = BZ2_bzReadMem(&code, diff_.get(), newBytes, wanted);
        // Without this exit a stream that gives no more bytes would loop forever; the count check
        // at the end turns it into a failure.
        if (got == 0) {
            break;
        }
        if (!ReadOld(old_.get(), oldBytes, oldPosition_ + done, got)) {
            return false;
        }
        for (int32_t j = 0; j < got; ++j) {
            // The sum wraps modulo 256, as the format needs: 250 + 10 gives 4.
            newBytes[j] = static_cast<uint8_t>(newBytes[j] + oldBytes[j]);
        }
        WriteNext(newBytes, newPosition_ + done, got);
        done += got;
    }
    return done == x && Succeeded(code);
}

bool PatchRun::ExtraStep(int64_t y)
{
    int32_t code = BZ_OK;
    int64_t done = 0;
    while (done < y) {
        // No old bytes are needed here, so a piece may fill the whole buffer.
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(y - done, workBufferBytes));
        const int32_t got = BZ2_bzReadMem(&code, extra_.get(), buffer_.Get(), wanted);
        if (got == 0) {
            break;
        }
        WriteNext(buffer_.Get(), newPosition_ + done, got);
        done += got;
    }
    return done == y && Succeeded(code);
}

void PatchRun::WriteNext(const uint8_t* bytes, int64_t offset, int32_t count)
{
    WritePiece(output_, bytes, offset, count);
    if (written_ != nullptr) {
        written_->Update(bytes, static_cast<uint32_t>(count));
    }
}

} // namespace

int32_t GenerateFileDiff(const String& oldPath, const Array<uint8_t>& patch, LocalFileHandle* output, Md5* written)
{
    const uint8_t* bytes = patch.Data();
    if (patch.Count() < headerBytes || std::memcmp(bytes, "BSDIFF40", 8) != 0) {
        return Fail("Corrupt patch");
    }
    const std::optional<int64_t> controlLength = ReadOffset(bytes + 8);
    const std::optional<int64_t> diffLength = ReadOffset(bytes + 16);
    const std::optional<int64_t> newSize = ReadOffset(bytes + 24);
    const int64_t patchLength = patch.Count();
    // The signs are checked before the sum, so a negative length cannot offset a large one. Each
    // value fits 32 bits, so the 64-bit sum cannot overflow.
    if (!controlLength || !diffLength || !newSize || *controlLength < 0 || *diffLength < 0 || *newSize < 0 ||
        patchLength > largest || headerBytes + *controlLength + *diffLength > patchLength) {
        return Fail("Bad Header Corrupt patch");
    }
    PatchRun run(output, *newSize, written);
    return run.Open(oldPath, bytes, static_cast<int32_t>(patchLength), *controlLength, *diffLength) == 1 ? run.Run()
                                                                                                          : 0;
}

bool WritePatchedFile(const String& oldPath, const Array<uint8_t>& patch, const String& outputPath, Md5* written)
{
    // A link at the path could not be opened for writing, but a delete removes it.
    LocalFileManager::DeleteFile(outputPath, false);
    // The patched file is kept: its sync later waits for little.
    LocalFileHandle* output = LocalFileManager::OpenFileToWrite(outputPath, Writeback::AsWritten);
    int error = output == nullptr ? errno : 0;
    bool complete = output != nullptr && GenerateFileDiff(oldPath, patch, output, written) == 1;
    // Closed even after a failed patch. Writes report nothing themselves, so a full disk turns a
    // seemingly complete file into a failure here.
    if (output != nullptr && !LocalFileManager::CloseFile(output)) {
        error = errno;
        complete = false;
    }
    if (error != 0) {
        DebugLog("ApplyPatchFile: cannot write %s", WideToAnsi(outputPath.CStr()).Get());
    }
    if (!complete) {
        LocalFileManager::DeleteFile(outputPath, false);
    }
    // Logging and deleting may change errno, so the saved value is put back. False with errno 0
    // means the output opened and closed well, but the patch could not be applied.
    errno = error;
    return complete;
}

// The target is the old file, read throughout the patching, so the result goes to a temporary path
// first; a failure before the move leaves the target as it was.
int32_t ApplyPatchFile(const String& targetPath, const Array<uint8_t>& patch)
{
    const String temporary = PatchedPathOf(targetPath);
    if (!WritePatchedFile(targetPath, patch, temporary)) {
        return 0;
    }
    if (!LocalFileManager::MoveFile(temporary, targetPath)) {
        LocalFileManager::DeleteFile(temporary, false);
        return 0;
    }
    return 1;
}

// The same folder as the target, so the final move stays a rename within it.
String PatchedPathOf(const String& targetPath)
{
    return targetPath + u".TEMP";
}

} // namespace NexluminaBootStrapper
