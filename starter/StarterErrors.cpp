#include "starter/StarterErrors.h"

#include "starter/DebugOutput.h"

namespace NexluminaBootStrapper {

DWORD LastError() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

DWORD TooLong(std::wstring_view what) {
    WriteDebugLine({L"Too long: ", what});
    return ERROR_INSUFFICIENT_BUFFER;
}

} // namespace NexluminaBootStrapper
