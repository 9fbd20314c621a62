#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

struct BgraImage {
    int32_t width = 0;
    int32_t height = 0;
    // width * height * 4 bytes: blue, green, red, alpha.
    std::vector<uint8_t> pixels;
};

// Decodes a PNG whose colours are premultiplied by their alpha, as the browser's frames are, into
// straight alpha. Fails (false, with the reason) on malformed data and on images whose size is not
// the expected one, before anything is allocated for them.
bool DecodePremultipliedPng(const std::vector<uint8_t>& png, int32_t expectedWidth, int32_t expectedHeight,
                            BgraImage& image, std::string& error);

} // namespace NexluminaBootStrapper::Engine
