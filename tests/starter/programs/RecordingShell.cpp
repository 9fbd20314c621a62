// The shell as a user without administrator rights meets it. Its administrator test says no, unless
// this process was started through its "runas"; that records the call and, with
// NX_SHELL_ELEVATION=accept, starts the program as elevated, otherwise refuses as the user would.
#include "RecordFile.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

constexpr const wchar_t* ElevatedMark = L"NX_SHELL_ELEVATED";

std::wstring Text(const wchar_t* text) {
    return text ? text : L"";
}

} // namespace

extern "C" BOOL WINAPI RecordingIsUserAnAdmin() {
    return EnvironmentValue(ElevatedMark) == L"1";
}

extern "C" BOOL WINAPI RecordingShellExecuteExW(SHELLEXECUTEINFOW* execute) {
    WriteRecord(L"shell", {{L"verb", Text(execute->lpVerb)},
                           {L"file", Text(execute->lpFile)},
                           {L"parameters", Text(execute->lpParameters)},
                           {L"mask", std::to_wstring(execute->fMask)},
                           {L"show", std::to_wstring(execute->nShow)}});
    execute->hProcess = nullptr;
    if (EnvironmentValue(L"NX_SHELL_ELEVATION") != L"accept") {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    std::wstring commandLine = L"\"" + Text(execute->lpFile) + L"\" " + Text(execute->lpParameters);
    SetEnvironmentVariableW(ElevatedMark, L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return FALSE;
    }
    CloseHandle(started.hThread);
    if (execute->fMask & SEE_MASK_NOCLOSEPROCESS) {
        execute->hProcess = started.hProcess;
    } else {
        CloseHandle(started.hProcess);
    }
    return TRUE;
}
