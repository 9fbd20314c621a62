// libFuzzer target: the binary object form. Every input's bytes (long ones too, see FuzzText) are
// read from a block of exactly their size; the offset must stay within it, and whatever was read
// must write and parse as JSON text.
#include "base/TextConversion.h"
#include "json/JsonObject.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace NexluminaBootStrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t inputSize)
{
    const Testing::SlowestFuzzInput timing(inputSize);
    const Testing::FuzzText bytes(input, inputSize);
    const std::size_t size = bytes.Size();
    const auto* buffer = reinterpret_cast<const uint8_t*>(bytes.Data());
    JsonObject object;
    uint32_t offset = 0;
    object.Deserialize(buffer, static_cast<uint32_t>(size), offset);
    if (offset > size) {
        std::fprintf(stderr, "offset %u past the %zu bytes\n", offset, size);
        std::abort();
    }
    const JsonObject reread(object.ToJsonString());
    return 0;
}
