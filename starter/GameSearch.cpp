#include "starter/GameSearch.h"

#include "starter/ScopedHandle.h"
#include "starter/StarterErrors.h"

namespace NexluminaBootStrapper {

DWORD FindGamePath(const wchar_t* directory, GamePath& gamePath) {
    FixedText<MAX_PATH> pattern;
    if (!pattern.Append(directory) || !pattern.Append(L"\\HolWarGame*exe")) {
        return TooLong(L"game search pattern");
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.Text(), &found);
    const std::wstring_view name = search != INVALID_HANDLE_VALUE ? found.cFileName : L"HolWarGame.exe";
    const FileSearchHandle closed(search != INVALID_HANDLE_VALUE ? search : nullptr);
    if (!gamePath.Append(directory) || !gamePath.Append(L"\\") || !gamePath.Append(name)) {
        return TooLong(L"game path");
    }
    return ERROR_SUCCESS;
}

} // namespace NexluminaBootStrapper
