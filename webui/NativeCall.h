#pragma once

#include "base/String.h"
#include "json/JsonMemberList.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

// A native function that pages call by name: the parameter list is the page's argument array
// (null when the page sent none) and lives only for the call; owner is what it was bound with.
using NativeFunction = void (*)(const JsonMemberList* parameters, void* owner);

// A function that the pages of one view may call.
struct NativeCallBinding {
    int32_t viewIndex = 0;
    String name;
    NativeFunction callback = nullptr;
    void* owner = nullptr;
};

// Where a page's call was made, as the web engine reported it when the call was made.
struct NativeCallSource {
    // The engine's number of the calling frame; 0 when it was not known.
    int64_t frame = 0;
    // The call came from the view's top-level document.
    bool topLevel = false;
    // The calling document's origin ("scheme://host" with ":port" unless it is the scheme's own);
    // "null" for an opaque one.
    String origin;
    // The engine's number of the calling document, never another document's; 0 when not known.
    int64_t document = 0;
};

// A page's call, queued until the next frame runs it.
struct NativeCall {
    int32_t viewIndex = 0;
    String name;
    std::unique_ptr<JsonMemberList> parameters;
    NativeCallSource source;
};

} // namespace NexluminaBootStrapper
