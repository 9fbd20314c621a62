#pragma once

#include "starter/FixedText.h"

#include <windows.h>

namespace NexluminaBootStrapper {

// The starter's own file path and the folder that holds it, asked for once.
class StarterLocation {
public:
    static constexpr std::size_t Capacity = 512;

    // ERROR_SUCCESS, or why the path could not be had in full.
    DWORD Read(HMODULE module);

    const wchar_t* Path() const { return path.Text(); }
    // The path up to its last "\" or "/", without it; empty when it has none.
    const wchar_t* Directory() const { return directory.Text(); }

private:
    FixedText<Capacity> path;
    FixedText<Capacity> directory;
};

} // namespace NexluminaBootStrapper
