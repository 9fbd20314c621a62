/*
 * Checks that a page's pixels reach the view's bitmap. Each test loads the same page, a red box
 * beside a half-transparent blue one, and pumps the shared core until sampled pixels have the
 * expected colour, since frames arrive some time after the change behind them. From there the
 * tests vary transparency, size, pausing or the body's background.
 */
#include "tests/engine/chromium/ChromiumTestSupport.h"

#include <cstdlib>
#include <string>

namespace NexluminaBootStrapper::Engine {
namespace {

bool Near(uint32_t pixel, uint32_t expected)
{
    // Alpha is compared like the colours. Each byte may be off by at most 2, so 0x7F passes for
    // 0x80 but 0x7C does not.
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 2) {
            return false;
        }
    }
    return true;
}

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kHalfBlue = 0x800000FF;
constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

const char* const kPage = "<body style='margin:0;overflow:hidden'>"
                          "<div style='position:absolute;left:0;top:0;width:40px;height:60px;background:#f00'></div>"
                          "<div style='position:absolute;left:40px;top:0;width:40px;height:60px;"
                          "background:rgba(0,0,255,0.5)'></div></body>";

TEST_F(ChromiumTest, FramesReachTheSurfaceWithTheirPixelsInStraightAlpha)
{
    ASSERT_NE(MakeView(120, 60), nullptr);
    view_->SetTransparent(true);
    ASSERT_TRUE(Load(kPage));
    const auto pixels = [&](uint32_t red, uint32_t half, uint32_t rest) {
        // A null surface counts as not yet painted. The points at x = 20, 60 and 100 fall in the
        // red box, the blue box and the bare body.
        return Bitmap() && Near(Bitmap()->PixelAt(20, 30), red) && Near(Bitmap()->PixelAt(60, 30), half) &&
               Near(Bitmap()->PixelAt(100, 30), rest);
    };
    EXPECT_TRUE(Pump([&] { return pixels(kRed, kHalfBlue, kClear); }))
        << std::hex << Bitmap()->PixelAt(20, 30) << " " << Bitmap()->PixelAt(60, 30) << " "
        << Bitmap()->PixelAt(100, 30);

    view_->SetTransparent(false);
    // Over white, blue at alpha 0x80 leaves 255 - 128 = 127 (0x7F) of red and green, and the
    // result is opaque.
    EXPECT_TRUE(Pump([&] { return pixels(kRed, 0xFF7F7FFF, kWhite); }))
        << std::hex << Bitmap()->PixelAt(60, 30) << " " << Bitmap()->PixelAt(100, 30);
}

TEST_F(ChromiumTest, ResizedViewPaintsIntoANewSurfaceOfItsSize)
{
    ASSERT_NE(MakeView(120, 60), nullptr);
    ASSERT_TRUE(Load(kPage));
    ASSERT_TRUE(Pump([&] { return Near(Bitmap()->PixelAt(20, 30), kRed); }));
    view_->Resize(30, 20);
    EXPECT_TRUE(Pump([&] { return Bitmap()->Width() == 30 && Bitmap()->Height() == 20; }));
    EXPECT_TRUE(Pump([&] { return Near(Bitmap()->PixelAt(10, 10), kRed); }));
}

TEST_F(ChromiumTest, PausedViewPaintsNothingUntilResumed)
{
    ASSERT_NE(MakeView(120, 60), nullptr);
    ASSERT_TRUE(Load(kPage));
    ASSERT_TRUE(Pump([&] { return Near(Bitmap()->PixelAt(20, 30), kRed); }));
    view_->PauseRendering();
    Evaluate(u"document.body.style.background = '#0f0'");
    // This wait is meant to run out, so it gets 0.3 seconds instead of the hang limit.
    EXPECT_FALSE(Pump([&] { return Near(Bitmap()->PixelAt(100, 30), 0xFF00FF00); }, 0.3));
    view_->ResumeRendering();
    EXPECT_TRUE(Pump([&] { return Near(Bitmap()->PixelAt(100, 30), 0xFF00FF00); }));
}


TEST_F(ChromiumTest, EachSingleChangeOfAStillPageReachesTheSurface)
{
    ASSERT_NE(MakeView(120, 60), nullptr);
    ASSERT_TRUE(Load(kPage));
    ASSERT_TRUE(Pump([&] { return Near(Bitmap()->PixelAt(100, 30), kWhite); }));
    // One change at a time, each waited for: none may fall between the frames the view is sent.
    for (uint32_t step = 1; step <= 12; ++step) {
        const uint32_t green = step * 20;
        Evaluate(WebStringFromUtf8("document.body.style.background = 'rgb(0," +
                                                             std::to_string(green) + ",0)'"));
        // Steps are 20 apart, ten times the tolerance, so the previous frame cannot pass for this
        // one. The last, 240, still fits the green byte.
        EXPECT_TRUE(Pump([&] { return Near(Bitmap()->PixelAt(100, 30), 0xFF000000 | (green << 8)); }))
            << "step " << step << ": " << std::hex << Bitmap()->PixelAt(100, 30);
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
