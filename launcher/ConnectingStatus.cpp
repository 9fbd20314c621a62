#include "launcher/ConnectingStatus.h"

#include <SFML/Graphics/RectangleShape.hpp>

#include <cmath>

namespace NexluminaBootStrapper {
namespace {

constexpr unsigned characterSize = 20;
constexpr unsigned retryCharacterSize = 16;
const sf::Color textColor(60, 60, 60);
const sf::Color buttonColor(235, 235, 235);
// The button, below the middle of the target.
const sf::Vector2f retrySize(140, 34);
constexpr float retryBelowCentre = 50;

} // namespace

ConnectingStatus::ConnectingStatus(const std::string& fontPath) : hasFont_(font_.loadFromFile(fontPath))
{
    if (hasFont_) {
        text_ = Centred(Text, characterSize);
        noBrowserText_ = Centred(NoBrowserText, characterSize);
        retryText_ = Centred(RetryText, retryCharacterSize);
    }
}

sf::Text ConnectingStatus::Centred(const char* text, unsigned size) const
{
    sf::Text line(text, font_, size);
    line.setFillColor(textColor);
    const sf::FloatRect bounds = line.getLocalBounds();
    line.setOrigin(std::round(bounds.left + bounds.width / 2), std::round(bounds.top + bounds.height / 2));
    return line;
}

sf::FloatRect ConnectingStatus::RetryButton(const sf::RenderTarget& target)
{
    const sf::Vector2f centre = target.getView().getCenter();
    return {std::round(centre.x - retrySize.x / 2), std::round(centre.y + retryBelowCentre - retrySize.y / 2), retrySize.x,
            retrySize.y};
}

void ConnectingStatus::Draw(sf::RenderTarget& target, bool noBrowser)
{
    if (!hasFont_) {
        return;
    }
    sf::Text& line = noBrowser ? noBrowserText_ : text_;
    // On whole pixels, so that the glyphs stay crisp.
    const sf::Vector2f centre = target.getView().getCenter();
    line.setPosition(std::round(centre.x), std::round(centre.y));
    target.draw(line);
    if (!noBrowser) {
        return;
    }
    const sf::FloatRect button = RetryButton(target);
    sf::RectangleShape box({button.width, button.height});
    box.setPosition(button.left, button.top);
    box.setFillColor(buttonColor);
    box.setOutlineColor(textColor);
    box.setOutlineThickness(-1);
    target.draw(box);
    retryText_.setPosition(std::round(button.left + button.width / 2), std::round(button.top + button.height / 2));
    target.draw(retryText_);
}

} // namespace NexluminaBootStrapper
