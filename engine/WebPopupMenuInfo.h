#pragma once

#include "engine/Surface.h"
#include "engine/WebString.h"

#include <cstdint>
#include <vector>

namespace NexluminaBootStrapper::Engine {

struct WebMenuItem {
    enum class Type : int32_t { Option = 0, Group = 2, Separator = 3 };

    Type type = Type::Option;
    WebString label;
    bool rightToLeft = false;
    bool enabled = true;
};

using WebMenuItemArray = std::vector<WebMenuItem>;

// The drop-down list of a page's select element, which the application shows itself.
struct WebPopupMenuInfo {
    // The select element in the view's pixels.
    Rect bounds;
    int32_t itemHeight = 0;
    double itemFontSize = 0;
    // Index into items; -1 when none is selected.
    int32_t selectedItem = -1;
    // Options, group headings and separators in document order; group headings count as items.
    WebMenuItemArray items;
    bool rightAligned = false;
};

} // namespace NexluminaBootStrapper::Engine
