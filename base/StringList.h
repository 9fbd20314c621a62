#pragma once

#include "base/SlackArray.h"
#include "base/String.h"

namespace NexluminaBootStrapper {

class StringList : public SlackArray<String> {
public:
    // Removes every empty String; returns the new count.
    uint32_t RemoveEmpty();
};

} // namespace NexluminaBootStrapper
