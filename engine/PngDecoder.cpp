/*
 * Reads a PNG from memory with libpng's simplified interface in two steps, header first and pixels
 * only once the size fits, then divides the colours by their alpha in place.
 */
#include "engine/PngDecoder.h"

#include <png.h>

namespace NexluminaBootStrapper::Engine {
namespace {

void Unpremultiply(std::vector<uint8_t>& pixels)
{
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint32_t alpha = pixels[i + 3];
        if (alpha == 255) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            // Rounds to the nearest: value 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0
            // would divide by zero and gives black; a colour above its alpha is held at 255.
            const uint32_t value = alpha == 0 ? 0 : (pixels[i + c] * 255u + alpha / 2) / alpha;
            pixels[i + c] = static_cast<uint8_t>(value > 255 ? 255 : value);
        }
    }
}

} // namespace

bool DecodePremultipliedPng(const std::vector<uint8_t>& png, int32_t expectedWidth, int32_t expectedHeight,
                            BgraImage& image, std::string& error)
{
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) {
        error = reader.message;
        return false;
    }
    if (reader.width != static_cast<png_uint_32>(expectedWidth) ||
        reader.height != static_cast<png_uint_32>(expectedHeight)) {
        // Leaving between the two steps, the reader must be freed here; libpng frees it itself
        // when either step fails.
        png_image_free(&reader);
        error = "frame of " + std::to_string(reader.width) + "x" + std::to_string(reader.height) + " for a view of " +
                std::to_string(expectedWidth) + "x" + std::to_string(expectedHeight);
        return false;
    }
    reader.format = PNG_FORMAT_BGRA;
    image.width = expectedWidth;
    image.height = expectedHeight;
    image.pixels.resize(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) {
        error = reader.message;
        return false;
    }
    Unpremultiply(image.pixels);
    return true;
}

} // namespace NexluminaBootStrapper::Engine
