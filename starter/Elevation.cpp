#include "starter/Elevation.h"

#include "starter/DebugOutput.h"
#include "starter/ProcessStart.h"
#include "starter/ScopedHandle.h"
#include "starter/StarterErrors.h"

#include <shellapi.h>

namespace NexluminaBootStrapper {

namespace {

// The shell exports its administrator test under this number only.
const char* const IsUserAnAdminNumber = MAKEINTRESOURCEA(680);

LibraryHandle LoadShell() {
    return LibraryHandle(LoadLibraryW(L"Shell32.dll"));
}

} // namespace

bool IsUserAdministrator() {
    const LibraryHandle shell = LoadShell();
    if (!shell) {
        return false;
    }
    const auto isUserAnAdmin = LookUpFunction<BOOL WINAPI()>(shell, IsUserAnAdminNumber);
    return isUserAnAdmin && isUserAnAdmin();
}

DWORD RunElevated(const wchar_t* file, const wchar_t* parameters) {
    const LibraryHandle shell = LoadShell();
    if (!shell) {
        return LastError();
    }
    const auto shellExecuteEx = LookUpFunction<BOOL WINAPI(SHELLEXECUTEINFOW*)>(shell, "ShellExecuteExW");
    if (!shellExecuteEx) {
        return LastError();
    }
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpVerb = L"runas";
    execute.lpFile = file;
    execute.lpParameters = parameters;
    execute.nShow = SW_SHOWNORMAL;
    if (!shellExecuteEx(&execute)) {
        const DWORD error = LastError();
        WriteDebugLine({L"Failed to start process: ", file});
        return error;
    }
    // Without a process handle there is nothing that ran to wait for.
    if (!execute.hProcess) {
        WriteDebugLine({L"Failed to start process: ", file});
        return ERROR_CANCELLED;
    }
    const KernelHandle process(execute.hProcess);
    return WaitForExitCode(process.Get());
}

} // namespace NexluminaBootStrapper
