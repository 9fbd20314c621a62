// libFuzzer target: a frame of the browser's screencast, a PNG of the view's size, as the launcher
// decodes it; given in base64, as the browser sends it, when the first byte's high bit is set. The
// first two bytes give the view's size. A decoded frame holds the view's pixels, four bytes each.
#include "engine/Base64.h"
#include "engine/PngDecoder.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/SlowestFuzzInput.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Engine;
using NexluminaBootStrapper::Testing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    if (size < 2) {
        return 0;
    }
    const int32_t width = 1 + (data[0] & 0x3F);
    const int32_t height = 1 + (data[1] & 0x3F);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<uint8_t> png(rest.begin(), rest.end());
    if ((data[0] & 0x80) != 0) {
        const std::optional<std::vector<uint8_t>> decoded = Base64Decode(rest);
        if (!decoded) {
            return 0;
        }
        png = *decoded;
    }
    BgraImage image;
    std::string error;
    if (!DecodePremultipliedPng(png, width, height, image, error)) {
        Check(!error.empty(), "a frame failed without a reason");
        return 0;
    }
    Check(image.width == width && image.height == height &&
              image.pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
          "a decoded frame is not of the view's size");
    return 0;
}
