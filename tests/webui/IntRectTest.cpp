#include "tests/webui/ScriptedManagerFixture.h"
#include "webui/HtmlDataUrl.h"
#include "webui/IntRect.h"
#include "webui/NX_CustomSurface.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace NexluminaBootStrapper {

void PrintTo(const IntRect& r, std::ostream* out)
{
    *out << "(" << r.Left() << ", " << r.Top() << ", " << r.Right() << ", " << r.Bottom() << ")";
}

namespace {

TEST(IntRect, OperationsKeepTheRectangleNormalized)
{
    struct Case {
        const char* name;
        IntRect start;
        std::function<void(IntRect&)> change;
        IntRect expected;
    };
    const Case cases[] = {
        {"set swaps", {}, [](IntRect& r) { r.Set(20, 30, 10, 5); }, {10, 5, 20, 30}},
        {"union of empty changes nothing", {10, 10, 20, 20}, [](IntRect& r) { r.Union({}); }, {10, 10, 20, 20}},
        {"union into empty copies", {}, [](IntRect& r) { r.Union({10, 10, 20, 20}); }, {10, 10, 20, 20}},
        {"union spans both", {0, 0, 10, 10}, [](IntRect& r) { r.Union({20, 5, 30, 40}); }, {0, 0, 30, 40}},
        {"clip", {-10, 500, 1000, 600}, [](IntRect& r) { r.ClipTo(0, 0, 960, 540); }, {0, 500, 960, 540}},
        {"clip outside is empty", {0, 0, 10, 10}, [](IntRect& r) { r.ClipTo(100, 100, 50, 50); }, {100, 100, 100, 100}},
        {"intersect", {0, 0, 100, 100}, [](IntRect& r) { r.Intersect({50, 20, 250, 60}); }, {50, 20, 100, 60}},
        {"intersect apart is empty", {0, 0, 100, 100}, [](IntRect& r) { r.Intersect({150, 0, 250, 100}); }, {}},
        {"intersect touching is empty", {0, 0, 100, 100}, [](IntRect& r) { r.Intersect({100, 0, 200, 100}); }, {}},
        {"offset", {0, 0, 10, 10}, [](IntRect& r) { r.Offset(-5, 7); }, {-5, 7, 5, 17}},
    };
    for (const Case& c : cases) {
        IntRect rect = c.start;
        c.change(rect);
        EXPECT_EQ(rect, c.expected) << c.name;
    }
    EXPECT_TRUE(IntRect(0, 0, 1, 1).IsNonEmpty());
    EXPECT_FALSE(IntRect(5, 5, 5, 9).IsNonEmpty());
    EXPECT_EQ(IntRect::FromEngineRect({5, 6, 7, 8}), IntRect(5, 6, 12, 14));
    EXPECT_EQ(IntRect(5, 6, 12, 14).ToEngineRect(), (Engine::Rect{5, 6, 7, 8}));
}

// A buffer of width x height pixels where pixel (x, y) holds y * 256 + x (little-endian).
std::vector<uint8_t> Numbered(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            pixels[i] = uint8_t(x);
            pixels[i + 1] = uint8_t(y);
            pixels[i + 3] = 255;
        }
    }
    return pixels;
}

uint32_t Number(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(y) << 8 | uint32_t(x); }

TEST(CopyPixelRect, CopiesTheCommonPartOfBothClippedRectangles)
{
    const std::vector<uint8_t> source = Numbered(10, 10);
    std::vector<uint8_t> destination(20 * 20 * 4, 0);
    // The source rectangle runs past its buffer: 4 x 3 pixels from (6, 7) reach (1, 2).
    CopyPixelRect(destination.data(), {1, 2, 11, 12}, 20, 20, source.data(), {6, 7, 16, 17}, 10, 10, false);
    EXPECT_EQ(PixelAt(destination.data(), 20, 1, 2), Number(6, 7));
    EXPECT_EQ(PixelAt(destination.data(), 20, 4, 4), Number(9, 9));
    EXPECT_EQ(PixelAt(destination.data(), 20, 5, 4), 0u);
    EXPECT_EQ(PixelAt(destination.data(), 20, 1, 5), 0u);

    // A rectangle outside its buffer copies nothing.
    std::vector<uint8_t> untouched(20 * 20 * 4, 0);
    CopyPixelRect(untouched.data(), {30, 0, 40, 10}, 20, 20, source.data(), {0, 0, 10, 10}, 10, 10, false);
    CopyPixelRect(untouched.data(), {0, 0, 10, 10}, 20, 20, source.data(), {-20, 0, -10, 10}, 10, 10, false);
    EXPECT_EQ(untouched, std::vector<uint8_t>(20 * 20 * 4, 0));

    // Whole buffers of one size.
    std::vector<uint8_t> whole(10 * 10 * 4, 0);
    CopyPixelRect(whole.data(), {0, 0, 10, 10}, 10, 10, source.data(), {0, 0, 10, 10}, 10, 10, false);
    EXPECT_EQ(whole, source);
}

TEST(ClearPixelRect, SetsEveryByteOfTheRectangleClippedToTheBuffer)
{
    struct Case {
        const char* name;
        IntRect rect;
        IntRect cleared;
    };
    const Case cases[] = {
        {"inside", {1, 1, 3, 2}, {1, 1, 3, 2}},
        {"past the right and bottom edges", {4, 2, 9, 7}, {4, 2, 6, 4}},
        {"left of and above the buffer", {-3, -2, 2, 1}, {0, 0, 2, 1}},
        {"the whole buffer", {0, 0, 6, 4}, {0, 0, 6, 4}},
        {"more than the whole buffer", {-1, -1, 7, 5}, {0, 0, 6, 4}},
        {"outside", {6, 0, 9, 4}, {}},
        {"empty", {2, 2, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(6 * 4 * 4, 0x11);
        ClearPixelRect(buffer.data(), c.rect, 6, 4, 0xAB);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                const bool inside =
                    x >= c.cleared.Left() && x < c.cleared.Right() && y >= c.cleared.Top() && y < c.cleared.Bottom();
                EXPECT_EQ(PixelAt(buffer.data(), 6, x, y), inside ? 0xABABABABu : 0x11111111u)
                    << c.name << " at " << x << ", " << y;
            }
        }
    }
}

TEST(CustomSurface, StartsWhiteAndPaintsTheDestinationFromTheSourceRectangle)
{
    NX_CustomSurface surface(8, 6);
    EXPECT_EQ(PixelAt(surface.Pixels(), 8, 7, 5), 0xFFFFFFFFu);
    EXPECT_FALSE(surface.HasDirty());
    EXPECT_TRUE(surface.IsBlank());
    // White in its colours whatever its alpha; one other pixel is enough, and painting it over undoes it.
    const std::vector<uint8_t> clearWhite = Solid(1, 1, 0x00FFFFFF);
    const std::vector<uint8_t> grey = Solid(1, 1, 0xFFFEFFFF);
    surface.Paint(clearWhite.data(), 4, {0, 0, 1, 1}, {7, 5, 1, 1});
    EXPECT_TRUE(surface.IsBlank());
    surface.Paint(grey.data(), 4, {0, 0, 1, 1}, {7, 5, 1, 1});
    EXPECT_FALSE(surface.IsBlank());
    surface.Paint(clearWhite.data(), 4, {0, 0, 1, 1}, {7, 5, 1, 1});
    EXPECT_TRUE(surface.IsBlank());
    surface.ClearDirty();
    const std::vector<uint8_t> source = Numbered(10, 10);
    surface.Paint(source.data(), 10 * 4, {3, 4, 2, 2}, {1, 1, 2, 2});
    EXPECT_EQ(PixelAt(surface.Pixels(), 8, 1, 1), Number(3, 4));
    EXPECT_EQ(PixelAt(surface.Pixels(), 8, 2, 2), Number(4, 5));
    EXPECT_EQ(surface.GetDirtyRect(), IntRect(1, 1, 3, 3));
    surface.Paint(source.data(), 10 * 4, {0, 0, 2, 2}, {6, 4, 2, 2});
    EXPECT_EQ(surface.GetDirtyRect(), IntRect(1, 1, 8, 6));
}

TEST(CustomSurface, ScrollMovesOnlyThePixelsInsideTheClip)
{
    struct Case {
        int32_t dx, dy;
        Engine::Rect clip;
        int32_t x, y;     // a pixel of the surface after the scroll
        uint32_t expected;
    };
    const Case cases[] = {
        {0, -2, {0, 0, 10, 10}, 3, 0, Number(3, 2)},   // up
        {0, 3, {0, 0, 10, 10}, 3, 9, Number(3, 6)},    // down, rows copied from the bottom up
        {2, 0, {0, 0, 10, 10}, 9, 5, Number(7, 5)},    // right
        {-4, 0, {2, 2, 6, 6}, 2, 3, Number(6, 3)},     // left inside a clip
        {-4, 0, {2, 2, 6, 6}, 0, 3, Number(0, 3)},     // outside the clip nothing moves
        // Scrolled by more than the clip: nothing inside moves, nothing outside is touched.
        {12, 0, {0, 0, 10, 4}, 9, 1, Number(9, 1)},
        {12, 0, {0, 0, 10, 4}, 10, 1, Number(10, 1)},
        {0, -6, {0, 0, 20, 5}, 3, 0, Number(3, 0)},
    };
    for (const Case& c : cases) {
        NX_CustomSurface surface(20, 12);
        const std::vector<uint8_t> source = Numbered(20, 12);
        surface.Paint(source.data(), 20 * 4, {0, 0, 20, 12}, {0, 0, 20, 12});
        surface.ClearDirty();
        surface.Scroll(c.dx, c.dy, c.clip);
        EXPECT_EQ(PixelAt(surface.Pixels(), 20, c.x, c.y), c.expected) << c.dx << "," << c.dy << " at " << c.x << ","
                                                                       << c.y;
        EXPECT_EQ(surface.GetDirtyRect(), IntRect::FromEngineRect(c.clip));
    }
}

TEST(HtmlDataUrl, IsTheBase64OfTheLittleEndianUnits)
{
    EXPECT_EQ(Base64OfString(String()), String());
    // "a" is the bytes 61 00; "€" is AC 20.
    EXPECT_EQ(Base64OfString(u"a"), String(u"YQA="));
    EXPECT_EQ(Base64OfString(u"a\u20AC"), String(u"YQCsIA=="));
    EXPECT_EQ(HtmlDataUrl(u"<b>"), String(u"data:text/html;charset=UTF-16;base64,PABiAD4A"));
}

} // namespace
} // namespace NexluminaBootStrapper
