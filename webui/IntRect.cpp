#include "webui/IntRect.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace NexluminaBootStrapper {

IntRect IntRect::FromEngineRect(const Engine::Rect& rect)
{
    return IntRect(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
}

Engine::Rect IntRect::ToEngineRect() const { return {left_, top_, Width(), Height()}; }

void IntRect::Set(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    Normalize();
}

void IntRect::Normalize()
{
    if (left_ > right_) {
        std::swap(left_, right_);
    }
    if (top_ > bottom_) {
        std::swap(top_, bottom_);
    }
}

void IntRect::Union(const IntRect& other)
{
    if (!other.IsNonEmpty()) {
        return;
    }
    if (!IsNonEmpty()) {
        *this = other;
        return;
    }
    Set(std::min(left_, other.left_), std::min(top_, other.top_), std::max(right_, other.right_),
        std::max(bottom_, other.bottom_));
}

void IntRect::ClipTo(int32_t x, int32_t y, int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    left_ = std::clamp(left_, x, x + width);
    top_ = std::clamp(top_, y, y + height);
    right_ = std::clamp(right_, left_, x + width);
    bottom_ = std::clamp(bottom_, top_, y + height);
    Normalize();
}

void IntRect::Intersect(const IntRect& other)
{
    const int32_t left = std::max(left_, other.left_);
    const int32_t top = std::max(top_, other.top_);
    const int32_t right = std::min(right_, other.right_);
    const int32_t bottom = std::min(bottom_, other.bottom_);
    if (right <= left || bottom <= top) {
        Clear();
        return;
    }
    Set(left, top, right, bottom);
}

void IntRect::Offset(int32_t dx, int32_t dy) { Set(left_ + dx, top_ + dy, right_ + dx, bottom_ + dy); }

void CopyPixelRect(uint8_t* destination, IntRect destinationRect, int32_t destinationWidth, int32_t destinationHeight,
                   const uint8_t* source, IntRect sourceRect, int32_t sourceWidth, int32_t sourceHeight, bool bottomUp)
{
    destinationRect.ClipTo(0, 0, destinationWidth, destinationHeight);
    sourceRect.ClipTo(0, 0, sourceWidth, sourceHeight);
    if (!destinationRect.IsNonEmpty() || !sourceRect.IsNonEmpty()) {
        return;
    }
    const IntRect wholeDestination(0, 0, destinationWidth, destinationHeight);
    const IntRect wholeSource(0, 0, sourceWidth, sourceHeight);
    if (destinationRect == wholeDestination && sourceRect == wholeSource && wholeDestination == wholeSource) {
        std::memmove(destination, source, std::size_t(destinationWidth) * std::size_t(destinationHeight) * 4);
        return;
    }
    const int32_t width = std::min(destinationRect.Width(), sourceRect.Width());
    const int32_t height = std::min(destinationRect.Height(), sourceRect.Height());
    const auto row = [&](int32_t r) {
        uint8_t* to = destination + (std::size_t(destinationRect.Top() + r) * std::size_t(destinationWidth) +
                                     std::size_t(destinationRect.Left())) * 4;
        const uint8_t* from =
            source + (std::size_t(sourceRect.Top() + r) * std::size_t(sourceWidth) + std::size_t(sourceRect.Left())) * 4;
        std::memmove(to, from, std::size_t(width) * 4);
    };
    if (bottomUp) {
        for (int32_t r = height - 1; r >= 0; --r) {
            row(r);
        }
    } else {
        for (int32_t r = 0; r < height; ++r) {
            row(r);
        }
    }
}

void ClearPixelRect(uint8_t* buffer, IntRect rect, int32_t width, int32_t height, uint8_t value)
{
    rect.ClipTo(0, 0, width, height);
    if (!rect.IsNonEmpty()) {
        return;
    }
    if (rect == IntRect(0, 0, width, height)) {
        std::memset(buffer, value, std::size_t(width) * std::size_t(height) * 4);
        return;
    }
    for (int32_t y = rect.Top(); y < rect.Bottom(); ++y) {
        std::memset(buffer + (std::size_t(y) * std::size_t(width) + std::size_t(rect.Left())) * 4, value,
                    std::size_t(rect.Width()) * 4);
    }
}

} // namespace NexluminaBootStrapper
