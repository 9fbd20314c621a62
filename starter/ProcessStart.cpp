#include "starter/ProcessStart.h"

#include "starter/DebugOutput.h"
#include "starter/FixedText.h"
#include "starter/ScopedHandle.h"
#include "starter/StarterErrors.h"

namespace NexluminaBootStrapper {

namespace {

constexpr DWORD MessagePassMilliseconds = 50;

// The executable in quotes, so that a folder with a space names no other program.
[[nodiscard]] bool FormatCommandLine(FixedText<1024>& commandLine, const wchar_t* executable,
                                     const wchar_t* arguments) {
    return commandLine.Append(L"\"") && commandLine.Append(executable) && commandLine.Append(L"\" ") &&
           commandLine.Append(arguments);
}

void DispatchWaitingMessages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

DWORD WaitForExitCode(HANDLE process) {
    DWORD waited = WAIT_TIMEOUT;
    while ((waited = WaitForSingleObject(process, MessagePassMilliseconds)) == WAIT_TIMEOUT) {
        DispatchWaitingMessages();
    }
    DWORD exitCode = 0;
    if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &exitCode)) {
        return LastError();
    }
    return exitCode;
}

DWORD StartProcess(const wchar_t* executable, const wchar_t* arguments, bool wait) {
    FixedText<1024> commandLine;
    if (!FormatCommandLine(commandLine, executable, arguments)) {
        WriteDebugLine({L"Failed to start process: ", executable});
        return TooLong(L"command line");
    }
    WriteDebugLine({L"Launching ", commandLine.View()});

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.Buffer(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &started)) {
        const DWORD error = LastError();
        WriteDebugLine({L"Failed to start process: ", executable});
        return error;
    }
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);
    return wait ? WaitForExitCode(process.Get()) : ERROR_SUCCESS;
}

} // namespace NexluminaBootStrapper
