#pragma once

#include "CostGrowth.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>

namespace NexluminaBootStrapper::Testing {

// One of the worst shapes of a decoder's input, as a text of about `bytes` (the smaller of the two
// sizes measured, where a sanitized build takes a few milliseconds).
struct TextShape {
    const char* name;
    std::string (*make)(std::size_t bytes);
    std::size_t bytes;
};

// Expects the CPU time of the work over each shape to grow as the text does, from the shape's size
// to 16 times that: a cost in the square of the text's length fails it on any machine.
template <class Work>
void ExpectCostGrowsLinearly(std::span<const TextShape> shapes, Work&& work)
{
    for (const TextShape& shape : shapes) {
        EXPECT_LT(CostGrowth(shape.make, work, shape.bytes), linearGrowthBound) << shape.name;
    }
}

} // namespace NexluminaBootStrapper::Testing
