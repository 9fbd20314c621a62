#include "launcher/LauncherWindow.h"

#include "base/Clock.h"
#include "launcher/LauncherApplication.h"
#include "launcher/WindowInput.h"
#include "platform/EndSignals.h"
#include "webui/WebBrowsersManager.h"

#include <SFML/Window/Event.hpp>
#include <SFML/Window/VideoMode.hpp>

namespace NexluminaBootStrapper {
namespace {

constexpr unsigned bitsPerPixel = 32;
constexpr unsigned depthBits = 24;
constexpr unsigned stencilBits = 8;
constexpr unsigned antialiasingLevel = 0;

} // namespace

LauncherWindow::LauncherWindow()
    : window_(sf::VideoMode(width, height, bitsPerPixel), "Hollowmere Wardenfell Evertide Launcher",
              sf::Style::Titlebar | sf::Style::Close, sf::ContextSettings(depthBits, stencilBits, antialiasingLevel)),
      exposures_(window_.getSystemHandle()), frameStart_(GetTimeSeconds())
{
    // The window library's own placement puts it partly below a screen wider than high.
    const sf::VideoMode screen = sf::VideoMode::getDesktopMode();
    window_.setPosition(CentredPosition({screen.width, screen.height}, window_.getSize()));
    arrowCursor_.loadFromSystem(sf::Cursor::Arrow);
    handCursor_.loadFromSystem(sf::Cursor::Hand);
    waitCursor_.loadFromSystem(sf::Cursor::Wait);
}

sf::Vector2i LauncherWindow::CentredPosition(sf::Vector2u screen, sf::Vector2u window)
{
    const auto centred = [](unsigned screenSide, unsigned windowSide) {
        return windowSide < screenSide ? static_cast<int>((screenSide - windowSide) / 2) : 0;
    };
    return {centred(screen.x, window.x), centred(screen.y, window.y)};
}

bool LauncherWindow::RunFrame(LauncherApplication& launcher)
{
    // Any event may have changed what the window shows (a resize, focus, a covered part uncovered).
    needsDisplay_ = HandleEvents(launcher.GetWebBrowsersManager()) || needsDisplay_;
    needsDisplay_ = exposures_.TakeExposed() || needsDisplay_;
    const double now = GetTimeSeconds();
    const auto dt = static_cast<float>(now - frameStart_);
    frameStart_ = now;
    if (!launcher.Update(dt)) {
        window_.close();
    }
    // A window closed in this frame, by its close button or by the update, gets no more drawing.
    if (!window_.isOpen()) {
        return false;
    }
    WebBrowsersManager* manager = launcher.GetWebBrowsersManager();
    if (manager != nullptr) {
        needsDisplay_ = drawer_.UpdateFrame(*manager, window_) || needsDisplay_;
    }
    const bool noBrowser = manager != nullptr && manager->HasUnmadeViews();
    needsDisplay_ = needsDisplay_ || noBrowser != noBrowser_;
    noBrowser_ = noBrowser;
    // Painting the whole window costs most of an idle frame's time, so an unchanged one is not
    // painted again.
    if (!needsDisplay_) {
        return false;
    }
    Paint(manager);
    return true;
}

void LauncherWindow::RunStartingFrame()
{
    needsDisplay_ = HandleEvents(nullptr) || needsDisplay_;
    needsDisplay_ = exposures_.TakeExposed() || needsDisplay_;
    if (window_.isOpen() && needsDisplay_) {
        Paint(nullptr);
    }
}

void LauncherWindow::Paint(WebBrowsersManager* manager)
{
    window_.clear(sf::Color::White);
    if (manager != nullptr) {
        drawer_.DrawWebView(window_);
    }
    if (!drawer_.ShowsPage()) {
        status_.Draw(window_, noBrowser_);
    }
    window_.display();
    needsDisplay_ = false;
}

bool LauncherWindow::HandleEvents(WebBrowsersManager* manager)
{
    bool any = false;
    sf::Event event;
    while (window_.pollEvent(event)) {
        any = true;
        // While no page can be shown, the window's own button, or the Enter key, tries again.
        if (noBrowser_ && manager != nullptr && AsksForRetry(event)) {
            manager->RetryUnmadeViews();
            continue;
        }
        for (const WindowInput::Message& message : TranslateWindowEvent(event)) {
            if (std::holds_alternative<WindowInput::CloseWindow>(message)) {
                window_.close();
            } else if (manager != nullptr) {
                InjectWindowInput(message, *manager);
            }
        }
    }
    // A signal that asks the program to end closes the window as its close button does.
    if (Os::EndRequested()) {
        window_.close();
    }
    return any;
}

bool LauncherWindow::AsksForRetry(const sf::Event& event) const
{
    if (event.type == sf::Event::KeyPressed) {
        return event.key.code == sf::Keyboard::Enter;
    }
    if (event.type != sf::Event::MouseButtonPressed || event.mouseButton.button != sf::Mouse::Left) {
        return false;
    }
    const sf::Vector2f point = window_.mapPixelToCoords({event.mouseButton.x, event.mouseButton.y});
    return ConnectingStatus::RetryButton(window_).contains(point);
}

void LauncherWindow::ShowCursor(WindowCursor cursor)
{
    switch (cursor) {
    case WindowCursor::Arrow: window_.setMouseCursor(arrowCursor_); break;
    case WindowCursor::Hand: window_.setMouseCursor(handCursor_); break;
    case WindowCursor::Wait: window_.setMouseCursor(waitCursor_); break;
    }
}

} // namespace NexluminaBootStrapper
