// libFuzzer target: the inflation of a downloaded zlib stream (long ones too, see FuzzText), whole
// with a bound on what it may make, and piece by piece as the installer feeds its files. Both make
// the same bytes, never more than the bound, and what inflates whole deflates and inflates back.
#include "base/Compression.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

// Far more than the seeds make, so that only a stream that swells hits it.
constexpr uint32_t mostBytes = 4u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    const Testing::FuzzText input(data, size);
    Array<uint8_t> stream;
    stream.Insert(0, static_cast<uint32_t>(input.Size()), reinterpret_cast<const uint8_t*>(input.Data()));
    Array<uint8_t> whole;
    const bool inflated = DecompressBuffer(stream, whole, mostBytes);
    Check(whole.Count() <= mostBytes, "inflated beyond the bound");

    // Pieces of a size that the input's first byte says.
    const uint32_t piece = size > 0 ? 1u + data[0] * 257u : 1u;
    ZlibInflater inflater;
    std::vector<uint8_t> pieces;
    int result = Z_OK;
    for (uint32_t at = 0; at < stream.Count() && result == Z_OK; at += piece) {
        result = inflater.Inflate(stream.Data() + at, std::min(piece, stream.Count() - at), [&](const uint8_t* bytes, uint32_t count) {
            pieces.insert(pieces.end(), bytes, bytes + count);
            return pieces.size() > mostBytes ? Z_BUF_ERROR : Z_OK;
        });
    }
    Check((result == Z_STREAM_END) == inflated, "inflated whole and piece by piece otherwise");
    if (!inflated) {
        return 0;
    }
    Check(std::equal(pieces.begin(), pieces.end(), whole.Data(), whole.Data() + whole.Count()), "the pieces differ");
    Array<uint8_t> deflated;
    Array<uint8_t> again;
    Check(CompressBuffer(whole, deflated) && DecompressBuffer(deflated, again, mostBytes) && again.Count() == whole.Count() &&
              std::equal(again.Data(), again.Data() + again.Count(), whole.Data()),
          "deflated bytes do not inflate back");
    return 0;
}
