#pragma once

#include "launcher/ConnectingStatus.h"
#include "launcher/WebFrameDrawer.h"
#include "launcher/WindowExposures.h"
#include "webui/WindowCursor.h"

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Cursor.hpp>
#include <SFML/Window/Event.hpp>

#include <cstdint>

namespace NexluminaBootStrapper {

class LauncherApplication;

// The launcher's one window and its frames: the window's input goes to the pages, the application
// advances, and the composited pages are drawn; until the first page is, the status says that the
// launcher connects to the platform.
class LauncherWindow {
public:
    static constexpr int width = 960;
    static constexpr int height = 540;

    // Opens the window: 960 x 540 at 32 bits, a title bar and a close button, 24-bit depth and
    // 8-bit stencil buffers, no antialiasing; centred on its screen.
    LauncherWindow();

    // Where a window of that size is centred on a screen of that size; along a side where it does
    // not fit, its edge is at the screen's, so that the title bar and the top left stay on it.
    static sf::Vector2i CentredPosition(sf::Vector2u screen, sf::Vector2u window);

    bool IsOpen() const { return window_.isOpen(); }
    void Close() { window_.close(); }
    // One frame: every pending window event, the application's update with the previous frame's
    // time (on the program's clock), then the pages drawn over white. A close request (the close
    // button or a signal that asks the program to end) or an update that returns false closes
    // the window instead of drawing. The window is painted again only when the pages changed, it
    // got an event or a covered part was uncovered; true when it was.
    bool RunFrame(LauncherApplication& launcher);
    // A frame of the window alone, while the application starts and runs none: a close request
    // closes the window, other input is dropped, and the window is painted when it must be.
    void RunStartingFrame();
    void ShowCursor(WindowCursor cursor);
    sf::RenderWindow& Window() { return window_; }

private:
    // True when there was any event. Without a manager, input is dropped.
    bool HandleEvents(WebBrowsersManager* manager);
    // A press of the status's button or of Enter, which tries again while no page can be shown.
    bool AsksForRetry(const sf::Event& event) const;
    // The pages (when there is a manager) over white, and the status until a page was drawn.
    void Paint(WebBrowsersManager* manager);

    sf::RenderWindow window_;
    WebFrameDrawer drawer_;
    ConnectingStatus status_;
    WindowExposures exposures_;
    bool needsDisplay_ = true;
    // The manager could not make a view: the status says that no page can be shown.
    bool noBrowser_ = false;
    double frameStart_;
    sf::Cursor arrowCursor_;
    sf::Cursor handCursor_;
    sf::Cursor waitCursor_;
};

} // namespace NexluminaBootStrapper
