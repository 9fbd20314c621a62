#include "starter/StarterLocation.h"

#include "starter/StarterErrors.h"

#include <array>

namespace NexluminaBootStrapper {

DWORD StarterLocation::Read(HMODULE module) {
    std::array<wchar_t, Capacity> units{};
    const DWORD length = GetModuleFileNameW(module, units.data(), Capacity);
    if (length == 0) {
        return LastError();
    }
    // A path that filled the buffer was cut.
    const std::wstring_view own(units.data(), length);
    if (length >= Capacity || !path.Append(own)) {
        return TooLong(L"starter path");
    }
    const std::size_t separator = own.find_last_of(L"\\/");
    if (separator != std::wstring_view::npos && !directory.Append(own.substr(0, separator))) {
        return TooLong(L"starter directory");
    }
    return ERROR_SUCCESS;
}

} // namespace NexluminaBootStrapper
