#pragma once

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Text.hpp>

#include <string>

namespace NexluminaBootStrapper {

// What the window shows from its first frame until the first page is drawn: one line saying that
// the launcher connects to the platform, in the middle of the window, or that it cannot show its
// pages. Without its font it draws nothing, which leaves the window's white.
class ConnectingStatus {
public:
    static constexpr const char* Text = "Connecting to the Nexlumina platform...";
    static constexpr const char* NoBrowserText = "The launcher's web browser could not be started.";
    static constexpr const char* DefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    explicit ConnectingStatus(const std::string& fontPath = DefaultFont);
    // The text points at the font beside it.
    ConnectingStatus(const ConnectingStatus&) = delete;
    ConnectingStatus& operator=(const ConnectingStatus&) = delete;

    // With noBrowser, the line that no page can be shown.
    void Draw(sf::RenderTarget& target, bool noBrowser = false);

private:
    sf::Text Centred(const char* text) const;

    sf::Font font_;
    bool hasFont_;
    sf::Text text_;
    sf::Text noBrowserText_;
};

} // namespace NexluminaBootStrapper
