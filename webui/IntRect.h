#pragma once

#include "engine/Surface.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// An integer rectangle of compositing; right and bottom are exclusive. Every change keeps it
// normalized (left <= right, top <= bottom).
class IntRect {
public:
    IntRect() = default;
    IntRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { Set(left, top, right, bottom); }

    static IntRect FromEngineRect(const Engine::Rect& rect);
    Engine::Rect ToEngineRect() const;

    void Clear() { *this = IntRect(); }
    void Set(int32_t left, int32_t top, int32_t right, int32_t bottom);
    bool IsNonEmpty() const { return right_ > left_ && bottom_ > top_; }
    // The smallest rectangle holding both; an empty operand changes nothing.
    void Union(const IntRect& other);
    // Clamps the rectangle into the area (x, y, width, height).
    void ClipTo(int32_t x, int32_t y, int32_t width, int32_t height);
    // The common part; empty when the two do not overlap.
    void Intersect(const IntRect& other);
    void Offset(int32_t dx, int32_t dy);

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Right() const { return right_; }
    int32_t Bottom() const { return bottom_; }
    int32_t Width() const { return right_ - left_; }
    int32_t Height() const { return bottom_ - top_; }

    bool operator==(const IntRect& other) const = default;

private:
    void Normalize();

    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t right_ = 0;
    int32_t bottom_ = 0;
};

// Copies a rectangle between two buffers of 4-byte pixels, rows of the given widths in pixels:
// both rectangles are clipped to their buffers, and the part that both still cover (the smaller
// width and height) is copied from the source rectangle's corner to the destination's. Rows go
// from the bottom up when asked, so that a copy within one buffer may overlap.
void CopyPixelRect(uint8_t* destination, IntRect destinationRect, int32_t destinationWidth, int32_t destinationHeight,
                   const uint8_t* source, IntRect sourceRect, int32_t sourceWidth, int32_t sourceHeight, bool bottomUp);
// Sets every byte of the rectangle, clipped to the buffer of 4-byte pixels, to the value.
void ClearPixelRect(uint8_t* buffer, IntRect rect, int32_t width, int32_t height, uint8_t value);

} // namespace NexluminaBootStrapper
