/*
 * Checks how the manager builds the window's frame from the views' painted surfaces, and which
 * rectangle it reports as changed. A test queues a paint on a scripted view, calls Update to
 * deliver it, then renders frames and compares single pixels and the dirty rectangle. Because a
 * view of a new size is composited a frame late, most tests first render until nothing changes and
 * only then make the change they are about. The window is 960 x 540 unless a test resizes it, and
 * browsers are placed by fractions of it.
 */
#include "tests/webui/ScriptedManagerFixture.h"

#include <functional>

namespace NexluminaBootStrapper {
namespace {

// Colours are written as alpha, red, green, blue, from the highest byte to the lowest.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The changed rectangle of a frame as one value, so that a single expectation compares all four
// numbers; all zeros mean that nothing changed.
struct Dirty {
    int32_t x, y, width, height;
    bool operator==(const Dirty&) const = default;
};

Dirty DirtyOf(const FrameInfo& frame) { return {frame.dirtyX, frame.dirtyY, frame.dirtyWidth, frame.dirtyHeight}; }

// Lets GoogleTest print the rectangle when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Dirty& dirty)
{
    return out << "(" << dirty.x << ", " << dirty.y << ", " << dirty.width << ", " << dirty.height << ")";
}

class FrameCompositingTest : public ScriptedManagerTest {
protected:
    // Paints the whole content view of the browser made as the given web view.
    void PaintAll(std::size_t webView, uint32_t color)
    {
        // The size is read from the view at the time of the call, so a paint queued after a resize
        // fills the new size.
        Engine::ScriptedWebView* view = WebView(webView);
        view->QueuePaint(Solid(view->Width(), view->Height(), color));
    }
    uint32_t At(const FrameInfo& frame, int32_t x, int32_t y) { return PixelAt(frame.pixels, frame.width, x, y); }
    // Frames until one reports nothing changed; how many that took.
    int32_t FramesUntilIdle()
    {
        // The idle frame is counted too, so 1 means that nothing was left to draw. Rendering is
        // also the point of the call: many tests ignore the result and use it to settle the
        // picture. Ten changed frames in a row give -1, so a view that stays dirty cannot loop for
        // ever.
        for (int32_t frames = 1; frames <= 10; ++frames) {
            if (DirtyOf(Frame()) == Dirty{0, 0, 0, 0}) {
                return frames;
            }
        }
        return -1;
    }
};

TEST_F(FrameCompositingTest, AViewIsCompositedTheFrameAfterItsNewSizeWasFirstSeen)
{
    const auto browser = PlainBrowser();
    browser->Show();
    PaintAll(0, kRed);
    Manager().Update();

    // The first frame records the surface's size and composites nothing, keeping the whole frame dirty.
    FrameInfo frame = Frame();
    EXPECT_EQ(frame.width, 960);
    EXPECT_EQ(frame.height, 540);
    EXPECT_EQ(frame.bytesPerPixel, 4);
    EXPECT_EQ(DirtyOf(frame), (Dirty{0, 0, 960, 540}));
    EXPECT_EQ(At(frame, 10, 10), 0u);

    frame = Frame();
    EXPECT_EQ(DirtyOf(frame), (Dirty{0, 0, 960, 540}));
    EXPECT_EQ(At(frame, 10, 10), kRed);
    EXPECT_EQ(At(frame, 959, 539), kRed);
    EXPECT_EQ(DirtyOf(Frame()), (Dirty{0, 0, 0, 0}));

    // A window of another size gives the view a surface of that size: again one frame late.
    Manager().SetScreenSize(480, 270);
    Manager().Update();
    // PaintAll takes its size from the view, so the resize has to reach the view before this paint
    // is queued.
    PaintAll(0, kGreen);
    Manager().Update();
    EXPECT_EQ(WebView(0)->Calls().back(), "Resize 480 270");
    frame = Frame();
    EXPECT_EQ(frame.width, 480);
    EXPECT_EQ(DirtyOf(frame), (Dirty{0, 0, 480, 270}));
    EXPECT_EQ(At(frame, 5, 5), 0u);
    frame = Frame();
    EXPECT_EQ(At(frame, 5, 5), kGreen);
    EXPECT_EQ(At(frame, 479, 269), kGreen);
}

TEST_F(FrameCompositingTest, ABlankWhiteViewIsNotCompositedAndKeepsTheFrameDirty)
{
    const auto browser = PlainBrowser();
    browser->Show();
    PaintAll(0, kWhite);
    Manager().Update();
    // Later frames change nothing: the area stays dirty and the frame empty for as long as the
    // view is all white.
    for (int frames = 0; frames < 3; ++frames) {
        const FrameInfo frame = Frame();
        EXPECT_EQ(DirtyOf(frame), (Dirty{0, 0, 960, 540}));
        EXPECT_EQ(At(frame, 100, 100), 0u);
    }
    // One pixel that is not white is enough.
    std::vector<uint8_t> pixels = Solid(960, 540, kWhite);
    // Changes one byte of the pixel at (0, 0). The pixel read below, at (100, 100), is still
    // white, which shows that the whole view is now composited.
    pixels[0] = 0xFE;
    WebView(0)->QueuePaint(pixels);
    Manager().Update();
    EXPECT_EQ(At(Frame(), 100, 100), kWhite);
    // The frame above cleared the dirty area, so the very next one is idle.
    EXPECT_EQ(FramesUntilIdle(), 1);
}

TEST_F(FrameCompositingTest, OnlyTheChangedRectangleIsCompositedAndReported)
{
    // In pixels the view starts at (240, 270) and measures 480 x 270.
    const auto browser = PlainBrowser(0.25f, 0.5f, 0.5f, 0.5f);
    browser->Show();
    PaintAll(0, kRed);
    Manager().Update();
    FramesUntilIdle();

    // A paint of 30 x 40 pixels at (10, 20) of the view, which lies at (240, 270).
    WebView(0)->QueuePaint(Solid(30, 40, kGreen), 30 * 4, {0, 0, 30, 40}, {10, 20, 30, 40});
    Manager().Update();
    const FrameInfo frame = Frame();
    // 240 + 10 = 250 and 270 + 20 = 290. The last painted pixel is therefore (279, 329), and the
    // neighbours at x = 280 and x = 249 must keep the old red.
    EXPECT_EQ(DirtyOf(frame), (Dirty{250, 290, 30, 40}));
    EXPECT_EQ(At(frame, 250, 290), kGreen);
    EXPECT_EQ(At(frame, 279, 329), kGreen);
    EXPECT_EQ(At(frame, 280, 329), kRed);
    EXPECT_EQ(At(frame, 249, 290), kRed);
    EXPECT_EQ(DirtyOf(Frame()), (Dirty{0, 0, 0, 0}));
}

TEST_F(FrameCompositingTest, OverlappingViewsAreCompositedBottomUpAndClippedToTheWindow)
{
    const auto bottom = PlainBrowser();
    // Half of it lies right of the window's edge.
    const auto top = PlainBrowser(0.75f, 0.5f, 0.5f, 0.25f);
    bottom->Show();
    top->Show();
    PaintAll(0, kBlue);
    PaintAll(1, kRed);
    Manager().Update();
    FramesUntilIdle();
    FrameInfo frame;
    // Nothing is dirty any more, yet the frame still holds the whole picture, so its pixels can be
    // read.
    Manager().RenderFrame(frame);
    // The top view starts at x = 720 and y = 270 and is 135 rows high, so its last row is 404. The
    // four pixels lie just inside and just outside these edges.
    EXPECT_EQ(At(frame, 719, 300), kBlue);
    EXPECT_EQ(At(frame, 720, 270), kRed);
    EXPECT_EQ(At(frame, 959, 404), kRed);
    EXPECT_EQ(At(frame, 959, 405), kBlue);

    // The bottom view's change under the top view leaves the top view's pixels above it.
    PaintAll(0, kGreen);
    Manager().Update();
    frame = Frame();
    EXPECT_EQ(DirtyOf(frame), (Dirty{0, 0, 960, 540}));
    EXPECT_EQ(At(frame, 0, 0), kGreen);
    EXPECT_EQ(At(frame, 800, 300), kRed);

    // Hiding the top view marks its area, which the bottom view fills again.
    top->Hide();
    frame = Frame();
    // The view is 480 wide, but only the 240 columns up to the window's edge at 960 are reported.
    EXPECT_EQ(DirtyOf(frame), (Dirty{720, 270, 240, 135}));
    EXPECT_EQ(At(frame, 800, 300), kGreen);
}

TEST_F(FrameCompositingTest, ATransparentViewIsBlendedOverTheViewsBelowIt)
{
    const auto bottom = PlainBrowser();
    const auto overlay = PlainBrowser(0, 0, 1, 1, true);
    bottom->Show();
    overlay->Show();
    PaintAll(0, 0xFF000000);
    // Half-transparent blue 200, wholly transparent, and opaque red, side by side.
    std::vector<uint8_t> pixels = Solid(960, 540, 0x00000000);
    // Fills column x over the full height; a pixel takes 4 bytes and a row 960 pixels.
    const auto put = [&](int32_t x, uint32_t color) {
        for (int32_t y = 0; y < 540; ++y) {
            const std::vector<uint8_t> pixel = Solid(1, 1, color);
            std::copy(pixel.begin(), pixel.end(), pixels.begin() + (y * 960 + x) * 4);
        }
    };
    put(0, 0x800000C8);
    put(2, kRed);
    WebView(1)->QueuePaint(pixels);
    Manager().Update();
    FramesUntilIdle();
    FrameInfo frame;
    Manager().RenderFrame(frame);
    // 200 x 128 / 255 = 100.39; the frame keeps the larger alpha.
    EXPECT_EQ(At(frame, 0, 10), 0xFF000064u);
    // A wholly transparent pixel leaves the black of the view below, and an opaque one replaces
    // it.
    EXPECT_EQ(At(frame, 1, 10), 0xFF000000u);
    EXPECT_EQ(At(frame, 2, 10), kRed);
}

TEST_F(FrameCompositingTest, TheBottomViewIsCopiedAsItIsEvenWhenTransparent)
{
    const auto overlay = PlainBrowser(0, 0, 1, 1, true);
    overlay->Show();
    PaintAll(0, 0x800000C8);
    Manager().Update();
    FramesUntilIdle();
    FrameInfo frame;
    Manager().RenderFrame(frame);
    // With no view below there is no blending: the colour keeps its alpha of 0x80 and its blue of
    // 200, which the test above saw blended down to 100.
    EXPECT_EQ(At(frame, 10, 10), 0x800000C8u);
}

TEST_F(FrameCompositingTest, AViewWiderThanTheWindowIsNeverComposited)
{
    // The view is 1920 pixels wide in a window of 960. Its own width is what counts: a view of 480
    // that merely reaches over the right edge is clipped and composited, as the overlapping views
    // show.
    const auto browser = PlainBrowser(0, 0, 2, 1);
    browser->Show();
    PaintAll(0, kRed);
    Manager().Update();
    for (int frames = 0; frames < 3; ++frames) {
        const FrameInfo frame = Frame();
        EXPECT_EQ(DirtyOf(frame), (Dirty{0, 0, 960, 540}));
        EXPECT_EQ(At(frame, 10, 10), 0u);
    }
}

TEST_F(FrameCompositingTest, AScrolledViewReportsItsClipRectangle)
{
    const auto browser = PlainBrowser();
    browser->Show();
    std::vector<uint8_t> pixels = Solid(960, 540, kRed);
    const std::vector<uint8_t> green = Solid(1, 1, kGreen);
    // One green pixel at (100, 100) marks the content, so that its move can be followed.
    std::copy(green.begin(), green.end(), pixels.begin() + (100 * 960 + 100) * 4);
    WebView(0)->QueuePaint(pixels);
    Manager().Update();
    FramesUntilIdle();

    // Moves the content of rows 0 to 199 up by 50, so the mark goes from row 100 to row 50, and
    // row 100 receives the red of row 150. The whole clip rectangle counts as changed, not just
    // the pixels that differ.
    WebView(0)->QueueScroll(0, -50, {0, 0, 960, 200});
    Manager().Update();
    const FrameInfo frame = Frame();
    EXPECT_EQ(DirtyOf(frame), (Dirty{0, 0, 960, 200}));
    EXPECT_EQ(At(frame, 100, 50), kGreen);
    EXPECT_EQ(At(frame, 100, 100), kRed);
}

TEST_F(FrameCompositingTest, TheManagerIsBusyWhileTheFrameOrAShownViewHasSomethingToDraw)
{
    const auto shown = PlainBrowser(0, 0, 0.5f, 1);
    const auto hidden = PlainBrowser(0.5f, 0, 0.5f, 1);
    // Always paints the first view, the shown one, and leaves its frame idle.
    const auto paintAndSettle = [&](uint32_t color) {
        PaintAll(0, color);
        Manager().Update();
        FramesUntilIdle();
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool busy;
    };
    // The steps run in order on the same manager, each from the state that the one before left.
    // Painting blue after the white page matters for that reason: a white view keeps the manager
    // busy, which would hide whether the hidden view's paint does.
    const Step steps[] = {
        {"a window of a new size", [] {}, true},
        {"its first frame", [&] { Frame(); }, false},
        {"a view shown", [&] { shown->Show(); }, true},
        {"its page painted and composited", [&] { paintAndSettle(kRed); }, false},
        {"a new paint", [&] {
             WebView(0)->QueuePaint(Solid(2, 2, kGreen), 2 * 4, {0, 0, 2, 2}, {5, 5, 2, 2});
             Manager().Update();
         },
         true},
        {"that paint composited", [&] { Frame(); }, false},
        {"a page that is all white", [&] {
             PaintAll(0, kWhite);
             Manager().Update();
             Frame();
         },
         true},
        {"still white a frame later", [&] { Frame(); }, true},
        {"painted again", [&] { paintAndSettle(kBlue); }, false},
        {"a paint of a hidden view", [&] {
             PaintAll(1, kGreen);
             Manager().Update();
         },
         false},
    };
    for (const Step& step : steps) {
        step.change();
        // The step's name tells which row of the table failed.
        EXPECT_EQ(Manager().IsBusy(), step.busy) << step.name;
    }
    // The hidden view did paint: only being out of the frame kept the manager idle.
    EXPECT_TRUE(SurfaceOf(WebView(1))->HasDirty());
}

} // namespace
} // namespace NexluminaBootStrapper
