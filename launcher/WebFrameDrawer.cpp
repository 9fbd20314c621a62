#include "launcher/WebFrameDrawer.h"

#include "webui/FrameInfo.h"
#include "webui/WebBrowsersManager.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/View.hpp>

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

const sf::Color veilColor(0, 0, 0, 153);

bool HasFrameSize(const sf::Texture& texture, const FrameInfo& frame)
{
    return frame.width > 0 && frame.height > 0 &&
           texture.getSize() == sf::Vector2u(unsigned(frame.width), unsigned(frame.height));
}

} // namespace

bool WebFrameDrawer::UpdateFrame(WebBrowsersManager& manager, sf::RenderWindow& window)
{
    bool changed = false;
    if (!darkTexture_) {
        MakeDarkSprite(window.getSize());
        changed = true;
    }
    manager.SetScreenSize(int32_t(window.getSize().x), int32_t(window.getSize().y));
    FrameInfo frame;
    manager.RenderFrame(frame);
    if (frameTexture_ && !HasFrameSize(*frameTexture_, frame)) {
        frameTexture_.reset();
        window.setView(sf::View(sf::FloatRect(0, 0, float(frame.width), float(frame.height))));
    }
    if (!frameTexture_) {
        MakeFrameSprite(frame);
        changed = true;
    }
    showsFrame_ = HasFrameSize(*frameTexture_, frame);
    if (showsFrame_) {
        changed = CopyDirtyRectangle(frame) || changed;
    }
    return changed;
}

void WebFrameDrawer::DrawWebView(sf::RenderWindow& window) const
{
    window.draw(showsFrame_ ? frameSprite_ : darkSprite_);
}

void WebFrameDrawer::MakeDarkSprite(const sf::Vector2u& size)
{
    darkTexture_.emplace();
    sf::Image veil;
    veil.create(size.x, size.y, veilColor);
    darkTexture_->loadFromImage(veil);
    darkTexture_->setSmooth(false);
    darkSprite_ = sf::Sprite(*darkTexture_);
}

void WebFrameDrawer::MakeFrameSprite(const FrameInfo& frame)
{
    frameTexture_.emplace();
    if (frame.width > 0 && frame.height > 0 && frameTexture_->create(unsigned(frame.width), unsigned(frame.height))) {
        const std::vector<uint8_t> white(std::size_t(frame.width) * std::size_t(frame.height) * 4, 0xFF);
        frameTexture_->update(white.data());
    }
    frameTexture_->setSmooth(false);
    frameSprite_ = sf::Sprite(*frameTexture_);
}

bool WebFrameDrawer::CopyDirtyRectangle(const FrameInfo& frame)
{
    const int32_t left = std::clamp(frame.dirtyX, 0, frame.width);
    const int32_t top = std::clamp(frame.dirtyY, 0, frame.height);
    const int32_t width = std::clamp(frame.dirtyWidth, 0, frame.width - left);
    const int32_t height = std::clamp(frame.dirtyHeight, 0, frame.height - top);
    if (frame.pixels == nullptr || width == 0 || height == 0 || frame.bytesPerPixel < 4) {
        return false;
    }
    staging_.resize(std::size_t(width) * std::size_t(height) * 4);
    uint8_t* target = staging_.data();
    uint8_t anyAlpha = 0;
    for (int32_t y = top; y < top + height; ++y) {
        const std::size_t firstPixel = std::size_t(y) * std::size_t(frame.width) + std::size_t(left);
        const uint8_t* source = frame.pixels + firstPixel * std::size_t(frame.bytesPerPixel);
        for (int32_t x = 0; x < width; ++x, source += frame.bytesPerPixel, target += 4) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target[3] = source[3];
            anyAlpha |= source[3];
        }
    }
    pageShown_ = pageShown_ || anyAlpha != 0;
    frameTexture_->update(staging_.data(), unsigned(width), unsigned(height), unsigned(left), unsigned(top));
    return true;
}

} // namespace NexluminaBootStrapper
