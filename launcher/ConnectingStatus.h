#pragma once

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Text.hpp>

#include <string>

namespace NexluminaBootStrapper {

// What the window shows from its first frame until the first page is drawn: one line saying that
// the launcher connects to the platform, in the middle of the window, or that it cannot show its
// pages, with a button under it to try again. Without its font it draws nothing, which leaves the
// window's white.
class ConnectingStatus {
public:
    static constexpr const char* Text = "Connecting to the Nexlumina platform...";
    static constexpr const char* NoBrowserText = "The launcher's web browser could not be started.";
    static constexpr const char* RetryText = "Try again";
    static constexpr const char* DefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    explicit ConnectingStatus(const std::string& fontPath = DefaultFont);
    // The text points at the font beside it.
    ConnectingStatus(const ConnectingStatus&) = delete;
    ConnectingStatus& operator=(const ConnectingStatus&) = delete;

    // With noBrowser, the line that no page can be shown and the button.
    void Draw(sf::RenderTarget& target, bool noBrowser = false);
    // Where the button is on the target, in its coordinates.
    static sf::FloatRect RetryButton(const sf::RenderTarget& target);

private:
    sf::Text Centred(const char* text, unsigned size) const;

    sf::Font font_;
    bool hasFont_;
    sf::Text text_;
    sf::Text noBrowserText_;
    sf::Text retryText_;
};

} // namespace NexluminaBootStrapper
