#include "launcher/LauncherApplication.h"
#include "launcher/LauncherProgram.h"
#include "launcher/LauncherWindow.h"
#include "launcher/WindowExposures.h"

#include "platform/ManualClock.h"
#include "base/Clock.h"
#include "tests/launcher/window/StatusPixels.h"
#include "tests/launcher/window/VirtualDisplay.h"
#include "tests/launcher/window/WindowEvents.h"
#include "tests/support/HangLimit.h"
#include "tests/webui/ScriptedManagerFixture.h"

#include <SFML/Window/Context.hpp>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace sf {

// Positions in test failures as (x, y).
template <typename T>
void PrintTo(const Vector2<T>& point, std::ostream* out)
{
    *out << "(" << point.x << ", " << point.y << ")";
}

} // namespace sf

namespace NexluminaBootStrapper {
namespace {

constexpr const char* windowTitle = "Hollowmere Wardenfell Evertide Launcher";
// Wider than high, as most screens are, and larger than the window.
constexpr const char* screenSize = "1280x800x24";
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

// One X server for the whole program.
class DisplayEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        display_ = std::make_unique<Testing::VirtualDisplay>(screenSize);
        ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start";
        const sf::Context loadsTheDriver;
        Testing::KeepLoadedLibrariesLoaded();
    }

private:
    std::unique_ptr<Testing::VirtualDisplay> display_;
};

const testing::Environment* const displayEnvironment = testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// The application as the frame loop sees it, over the scripted pages' manager.
class FakeApplication final : public LauncherApplication {
public:
    explicit FakeApplication(WebBrowsersManager& manager) : manager_(manager) {}

    bool Init(int width, int height, int argc, char** argv) override
    {
        initCalls.push_back({width, height, argc, argv});
        if (onInit) {
            onInit();
        }
        return initSucceeds;
    }
    bool Update(float dt) override
    {
        dts.push_back(dt);
        manager_.Update();
        if (onUpdate) {
            onUpdate(int(dts.size()));
        }
        return int(dts.size()) < framesToRun;
    }
    WebBrowsersManager* GetWebBrowsersManager() override { return &manager_; }

    struct InitCall {
        int width;
        int height;
        int argc;
        char** argv;
    };
    bool initSucceeds = true;
    std::function<void()> onInit;
    int framesToRun = 1000;
    std::function<void(int frame)> onUpdate;
    std::vector<InitCall> initCalls;
    std::vector<float> dts;

private:
    WebBrowsersManager& manager_;
};

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
// Straight alpha: half-covering blue.
constexpr uint32_t kHalfBlue = 0x800000FF;
constexpr uint32_t kClear = 0x00000000;

// Quadrants of four colours, as the bytes blue, green, red, alpha.
std::vector<uint8_t> Quadrants(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels = Solid(width, height, kClear);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            const uint32_t color = y < height / 2 ? (left ? kRed : kGreen) : (left ? kHalfBlue : kClear);
            uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = uint8_t(color);
            p[1] = uint8_t(color >> 8);
            p[2] = uint8_t(color >> 16);
            p[3] = uint8_t(color >> 24);
        }
    }
    return pixels;
}

struct Point {
    int x;
    int y;
    int red;
    int green;
    int blue;
};

// Runs the step until it holds, or the hang limit has passed; true when it held. The X server works
// in real time, on its own: the steps come a moment apart.
bool UntilItHolds(const std::function<bool()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while (!step()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class LauncherWindowTest : public ScriptedManagerTest {
protected:
    LauncherWindowTest() : clock_(50.0), installed_(clock_), application_(Manager()) {}

    // Frames until the window shows the colour at the point (or the hang limit has passed).
    Testing::WindowScreenshot FramesUntilShown(LauncherWindow& window, const Point& probe)
    {
        Testing::WindowScreenshot shot(0, 0, 0);
        if (UntilItHolds([&] {
                window.RunFrame(application_);
                const sf::Vector2u size = window.Window().getSize();
                shot = Testing::WindowScreenshot(window.Window().getSystemHandle(), int(size.x), int(size.y));
                return !shot.IsEmpty() && Near(shot.At(probe.x, probe.y), probe);
            })) {
            return shot;
        }
        ADD_FAILURE() << "the window never showed the frame";
        return Testing::WindowScreenshot(0, 0, 0);
    }

    // Moves the window to the top left, where the tests look for it on the screen, shows one page
    // of the four quadrants, and runs frames until the window shows them.
    Testing::WindowScreenshot ShowQuadrants(LauncherWindow& window)
    {
        window.Window().setPosition({0, 0});
        browser_ = PlainBrowser();
        browser_->Show();
        WebView(0)->QueuePaint(Quadrants(960, 540));
        return FramesUntilShown(window, {100, 100, 255, 0, 0});
    }

    static bool Near(const Testing::WindowScreenshot::Color& color, const Point& expected)
    {
        return std::abs(color.red - expected.red) <= 2 && std::abs(color.green - expected.green) <= 2 &&
               std::abs(color.blue - expected.blue) <= 2;
    }

    static void ExpectShows(const Testing::WindowScreenshot& shot, const std::vector<Point>& points)
    {
        if (shot.IsEmpty()) {
            return;
        }
        for (const Point& p : points) {
            const auto color = shot.At(p.x, p.y);
            EXPECT_TRUE(Near(color, p)) << "at (" << p.x << ", " << p.y << "): " << color.red << " " << color.green
                                        << " " << color.blue << ", expected " << p.red << " " << p.green << " "
                                        << p.blue;
        }
    }

    Os::ManualClock clock_;
    Os::ScopedTimeSource installed_;
    FakeApplication application_;
    std::unique_ptr<WebBrowser> browser_;
};

TEST_F(LauncherWindowTest, ShowsTheCompositedPagesOverWhiteAndFollowsTheFrameWhenItsSizeChanges)
{
    LauncherWindow window;
    ASSERT_TRUE(window.IsOpen());
    EXPECT_EQ(window.Window().getSize(), sf::Vector2u(960, 540));
    EXPECT_EQ(window.Window().getSettings().depthBits, 24u);
    EXPECT_EQ(window.Window().getSettings().stencilBits, 8u);

    const Testing::WindowScreenshot shot = ShowQuadrants(window);
    ExpectShows(shot, {
                          {100, 100, 255, 0, 0},
                          {479, 269, 255, 0, 0},
                          {700, 100, 0, 255, 0},
                          {959, 0, 0, 255, 0},
                          // Half blue over the white of the window.
                          {100, 400, 127, 127, 255},
                          {0, 539, 127, 127, 255},
                          {700, 400, 255, 255, 255},
                          {959, 539, 255, 255, 255},
                      });

    // A frame of another size: the image is made again and the view follows, so the new frame
    // covers the smaller window whole.
    window.Window().setSize({480, 270});
    bool repainted = false;
    application_.onUpdate = [&](int) {
        if (!repainted && WebView(0)->Width() == 480) {
            WebView(0)->QueuePaint(Solid(480, 270, kGreen));
            repainted = true;
        }
    };
    const Testing::WindowScreenshot smaller = FramesUntilShown(window, {10, 10, 0, 255, 0});
    ExpectShows(smaller, {{10, 10, 0, 255, 0}, {479, 269, 0, 255, 0}, {240, 135, 0, 255, 0}, {0, 269, 0, 255, 0}});
}

// The window's top left on the screen, as the X server has it, once it is there: the window
// library's move goes to the server on a connection of its own (a bounded wait).
sf::Vector2i PositionOnScreenOnceAt(LauncherWindow& window, sf::Vector2i expected)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {-1, -1};
    }
    sf::Vector2i position{-1, -1};
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    do {
        XSync(display, False);
        ::Window child = 0;
        XTranslateCoordinates(display, window.Window().getSystemHandle(), DefaultRootWindow(display), 0, 0,
                              &position.x, &position.y, &child);
    } while (position != expected && std::chrono::steady_clock::now() < deadline);
    XCloseDisplay(display);
    return position;
}

TEST_F(LauncherWindowTest, OpensCentredOnItsScreen)
{
    LauncherWindow window;
    const sf::Vector2i centred{(screenWidth - 960) / 2, (screenHeight - 540) / 2};
    EXPECT_EQ(PositionOnScreenOnceAt(window, centred), centred);
}

TEST(LauncherWindowPlacement, CentresTheWindowAndKeepsItsTopLeftOnTheScreenWhereItDoesNotFit)
{
    struct Case {
        sf::Vector2u screen;
        sf::Vector2i position;
    };
    const Case cases[] = {
        {{1280, 800}, {160, 130}},
        {{1920, 1080}, {480, 270}},
        {{961, 541}, {0, 0}},
        {{960, 540}, {0, 0}},
        {{800, 600}, {0, 30}},
        {{1280, 480}, {160, 0}},
        {{640, 480}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LauncherWindow::CentredPosition(c.screen, {960, 540}), c.position) << testing::PrintToString(c.screen);
    }
}

// A black window of another client over the top left of the screen, while it lives.
class CoveringWindow {
public:
    CoveringWindow() : display_(XOpenDisplay(nullptr))
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 960, 540, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~CoveringWindow()
    {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

private:
    Display* display_;
    ::Window window_;
};

TEST_F(LauncherWindowTest, ExposuresAreReportedOnceWhenAWindowOverItHasGone)
{
    LauncherWindow window;
    ShowQuadrants(window);
    WindowExposures exposures(window.Window().getSystemHandle());
    EXPECT_FALSE(exposures.TakeExposed());
    {
        const CoveringWindow cover;
    }
    EXPECT_TRUE(UntilItHolds([&] { return exposures.TakeExposed(); }));
    EXPECT_FALSE(exposures.TakeExposed());
}

TEST_F(LauncherWindowTest, AFrameTooLargeForAnImageShowsTheDarkVeilInstead)
{
    LauncherWindow window;
    ShowQuadrants(window);

    // Wider than any texture the OpenGL driver makes, so the frame has no image of its size; the
    // screen shows the part of the window on it.
    window.Window().setSize({20000, 540});
    const Point veil{100, 100, 102, 102, 102};
    Testing::WindowScreenshot screen(0, 0, 0);
    UntilItHolds([&] {
        window.RunFrame(application_);
        screen = Testing::WindowScreenshot::OfScreen();
        return !screen.IsEmpty() && Near(screen.At(veil.x, veil.y), veil);
    });
    // The veil has the window's size when the drawing began (the driver may scale a window this
    // wide); white is beside it.
    ExpectShows(screen, {veil, {500, 300, 102, 102, 102}, {1200, 100, 255, 255, 255}});
}

TEST_F(LauncherWindowTest, RunsFramesWithTheirTimeUntilTheApplicationAsksToClose)
{
    char program[] = "Gatewick";
    char option[] = "-NXBSDEBUG=true";
    char* argv[] = {program, option, nullptr};
    application_.framesToRun = 4;
    application_.onUpdate = [&](int frame) { clock_.Advance(0.025 * frame); };
    clock_.Advance(0.5);

    EXPECT_EQ(RunLauncherWindow(2, argv, application_), 0);
    ASSERT_EQ(application_.initCalls.size(), 1u);
    EXPECT_EQ(application_.initCalls[0].width, 960);
    EXPECT_EQ(application_.initCalls[0].height, 540);
    EXPECT_EQ(application_.initCalls[0].argc, 2);
    EXPECT_EQ(application_.initCalls[0].argv, argv);
    // Each frame is given the time of the one before it; the first, the time since the window opened.
    EXPECT_EQ(application_.dts, (std::vector<float>{0.0f, 0.025f, 0.05f, 0.075f}));
}

TEST_F(LauncherWindowTest, AFailedInitialisationEndsWithOneBeforeAnyFrame)
{
    char program[] = "Gatewick";
    char* argv[] = {program, nullptr};
    application_.initSucceeds = false;
    EXPECT_EQ(RunLauncherWindow(1, argv, application_), 1);
    EXPECT_TRUE(application_.dts.empty());
}

TEST_F(LauncherWindowTest, WindowInputReachesThePageAndTheCloseButtonEndsTheLoopAfterItsFrame)
{
    LauncherWindow window;
    ShowQuadrants(window);

    Testing::WindowEvents events(window.Window().getSystemHandle());
    events.Motion(300, 200);
    events.Button(Button1, true, 300, 200);
    events.Button(Button1, false, 300, 200);
    // The wheel's buttons: one turn up.
    events.Button(Button4, true, 300, 200);
    events.Button(Button4, false, 300, 200);
    const std::vector<std::string> expected{"InjectMouseMove 300 200", "InjectMouseDown 0", "InjectMouseUp 0",
                                            "InjectMouseWheel 1 0"};
    const auto received = [&] {
        std::vector<std::string> input;
        for (const std::string& call : WebView(0)->Calls()) {
            if (call.rfind("InjectMouse", 0) == 0) {
                input.push_back(call);
            }
        }
        return input;
    };
    UntilItHolds([&] {
        window.RunFrame(application_);
        return received().size() >= expected.size();
    });
    EXPECT_EQ(received(), expected);

    events.CloseButton();
    std::size_t frames = application_.dts.size();
    UntilItHolds([&] {
        window.RunFrame(application_);
        return !window.IsOpen();
    });
    EXPECT_FALSE(window.IsOpen());
    // The frame in which the close button was pressed still advanced the application.
    EXPECT_GT(application_.dts.size(), frames);
}

TEST_F(LauncherWindowTest, UntilAPageIsDrawnTheWindowSaysThatTheLauncherConnects)
{
    LauncherWindow window;
    window.Window().setPosition({0, 0});
    const sf::Vector2u size = window.Window().getSize();
    EXPECT_TRUE(UntilItHolds([&] {
        window.RunFrame(application_);
        return ShowsConnectingStatus(
            Testing::WindowScreenshot(window.Window().getSystemHandle(), int(size.x), int(size.y)));
    }));

    // Once a page has been drawn the status is gone, also where the page is wholly transparent (the
    // bottom right quarter, which the status's line reaches into).
    const Testing::WindowScreenshot shot = ShowQuadrants(window);
    ASSERT_FALSE(shot.IsEmpty());
    for (int y = 270; y < 300; ++y) {
        for (int x = 480; x < 800; ++x) {
            const auto color = shot.At(x, y);
            ASSERT_TRUE(Near(color, {x, y, 255, 255, 255})) << "at (" << x << ", " << y << ")";
        }
    }
}

// Sleeps of the test's thread, on the manual clock, until the check holds; false when it did not
// within the hang limit of real time.
bool SleepUntil(const std::function<bool()>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        SleepSeconds(0.1f);
        // The X server works in real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// An application whose start blocks in sleeps, as the launcher's does while its start-up request
// is retried: the window shows the status meanwhile, is painted again where a window over it has
// gone, and closes on request; no frame of the application follows.
TEST_F(LauncherWindowTest, WhileTheApplicationStartsItsSleepsKeepTheWindowShowingTheStatusAndAnswering)
{
    char program[] = "Gatewick";
    char* argv[] = {program, nullptr};
    application_.onInit = [] {
        const unsigned long window = Testing::FindWindowNamed(windowTitle);
        ASSERT_NE(window, 0ul);
        const auto showsStatus = [window] {
            return ShowsConnectingStatus(Testing::WindowScreenshot(window, 960, 540));
        };
        EXPECT_TRUE(SleepUntil(showsStatus));
        {
            const CoveringWindow cover;
            EXPECT_FALSE(showsStatus());
        }
        EXPECT_TRUE(SleepUntil(showsStatus)) << "not painted again";
        Testing::WindowEvents(window).CloseButton();
        EXPECT_TRUE(SleepUntil([] { return Testing::FindWindowNamed(windowTitle) == 0; }));
    };
    EXPECT_EQ(RunLauncherWindow(1, argv, application_), 0);
    EXPECT_EQ(application_.initCalls.size(), 1u);
    EXPECT_TRUE(application_.dts.empty());
}

} // namespace
} // namespace NexluminaBootStrapper
