#pragma once

#include "base/SlackArray.h"
#include "base/String.h"

namespace NexluminaBootStrapper {

class StringList : public SlackArray<String> {
public:
    // Destroys every String and reallocates the block to exactly `slack` elements.
    void Empty(uint32_t slack);
    // Removes every empty String; returns the new count.
    uint32_t RemoveEmpty();
};

} // namespace NexluminaBootStrapper
