#pragma once

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace NexluminaBootStrapper {

class WebBrowsersManager;
struct FrameInfo;

// Draws the web pages into the window: the manager composites them into one frame, of which only
// the part that changed is copied into the window's image of it each time.
class WebFrameDrawer {
public:
    WebFrameDrawer() = default;
    // The sprites point at the textures beside them.
    WebFrameDrawer(const WebFrameDrawer&) = delete;
    WebFrameDrawer& operator=(const WebFrameDrawer&) = delete;

    // Tells the manager the window's size, lets it composite, and copies what changed into the
    // image. True when the picture to draw differs from the one drawn before.
    bool UpdateFrame(WebBrowsersManager& manager, sf::RenderWindow& window);
    // Draws the frame; when the image cannot be made at the frame's size, a dark translucent veil
    // instead.
    void DrawWebView(sf::RenderWindow& window) const;
    // True once a page has been drawn: a copied part of the frame had a pixel that is not wholly
    // transparent. Until then the frame holds nothing of any page.
    bool ShowsPage() const { return pageShown_; }

private:
    void MakeDarkSprite(const sf::Vector2u& size);
    void MakeFrameSprite(const FrameInfo& frame);
    // The changed rectangle (true when there was one), its pixels turned from blue-green-red-alpha into red-green-blue-alpha.
    bool CopyDirtyRectangle(const FrameInfo& frame);

    std::optional<sf::Texture> darkTexture_;
    sf::Sprite darkSprite_;
    std::optional<sf::Texture> frameTexture_;
    sf::Sprite frameSprite_;
    std::vector<uint8_t> staging_;
    bool showsFrame_ = false;
    bool pageShown_ = false;
};

} // namespace NexluminaBootStrapper
