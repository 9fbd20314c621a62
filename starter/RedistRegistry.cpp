#include "starter/RedistRegistry.h"

#include "starter/ScopedHandle.h"

namespace NexluminaBootStrapper {

bool IsRedistInstalled() {
    // The 32-bit view, where the redistributables' installer writes, whichever way this is built.
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VantrelEntertainment\\HollowmereWardenfell2", 0,
                      KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) {
        return false;
    }
    const RegistryKey key(opened);
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExW(key.Get(), L"InstalledUE3Redist", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size);
    return read == ERROR_SUCCESS && value != 0;
}

} // namespace NexluminaBootStrapper
