#include "launcher/ConnectingStatus.h"

#include <cmath>

namespace NexluminaBootStrapper {
namespace {

constexpr unsigned characterSize = 20;
const sf::Color textColor(60, 60, 60);

} // namespace

ConnectingStatus::ConnectingStatus(const std::string& fontPath) : hasFont_(font_.loadFromFile(fontPath))
{
    if (!hasFont_) {
        return;
    }
    text_ = sf::Text(Text, font_, characterSize);
    text_.setFillColor(textColor);
    const sf::FloatRect bounds = text_.getLocalBounds();
    text_.setOrigin(std::round(bounds.left + bounds.width / 2), std::round(bounds.top + bounds.height / 2));
}

void ConnectingStatus::Draw(sf::RenderTarget& target)
{
    if (!hasFont_) {
        return;
    }
    // On whole pixels, so that the glyphs stay crisp.
    const sf::Vector2f centre = target.getView().getCenter();
    text_.setPosition(std::round(centre.x), std::round(centre.y));
    target.draw(text_);
}

} // namespace NexluminaBootStrapper
