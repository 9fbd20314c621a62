#include "launcher/ConnectingStatus.h"

#include <cmath>

namespace NexluminaBootStrapper {
namespace {

constexpr unsigned characterSize = 20;
const sf::Color textColor(60, 60, 60);

} // namespace

ConnectingStatus::ConnectingStatus(const std::string& fontPath) : hasFont_(font_.loadFromFile(fontPath))
{
    if (hasFont_) {
        text_ = Centred(Text);
        noBrowserText_ = Centred(NoBrowserText);
    }
}

sf::Text ConnectingStatus::Centred(const char* text) const
{
    sf::Text line(text, font_, characterSize);
    line.setFillColor(textColor);
    const sf::FloatRect bounds = line.getLocalBounds();
    line.setOrigin(std::round(bounds.left + bounds.width / 2), std::round(bounds.top + bounds.height / 2));
    return line;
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
}

} // namespace NexluminaBootStrapper
