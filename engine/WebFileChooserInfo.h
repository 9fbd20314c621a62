#pragma once

#include "engine/WebString.h"

#include <cstdint>

namespace NexluminaBootStrapper::Engine {

// A page's file input asking for files; answered with WebView::DidChooseFiles.
struct WebFileChooserInfo {
    enum class Mode : int32_t { Open = 0, OpenMultiple = 1 };

    Mode mode = Mode::Open;
    WebString title;
    WebString defaultFileName;
};

} // namespace NexluminaBootStrapper::Engine
