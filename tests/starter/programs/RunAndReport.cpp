// Runs the command line that NX_RUN_COMMAND_LINE holds, waits for it and for every process it
// started in turn (all of them in one job), and prints "exit" and its exit code; "timeout" when
// they are not all done in 120 s, and "failed" and the error when it cannot start.
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Only ends a run that would never finish: far beyond what one takes under wine on a loaded machine.
constexpr DWORD TimeLimitMilliseconds = 120000;
constexpr DWORD PollMilliseconds = 20;

std::wstring CommandLine() {
    std::array<wchar_t, 32768> value{};
    const DWORD length = GetEnvironmentVariableW(L"NX_RUN_COMMAND_LINE", value.data(), value.size());
    return std::wstring(value.data(), length < value.size() ? length : 0);
}

bool JobIsEmpty(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr) &&
           accounting.ActiveProcesses == 0;
}

} // namespace

int wmain() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::wstring commandLine = CommandLine();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &started)) {
        std::printf("failed %lu\n", GetLastError());
        return 1;
    }
    AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);

    const ULONGLONG deadline = GetTickCount64() + TimeLimitMilliseconds;
    DWORD exitCode = 0;
    bool ended = WaitForSingleObject(started.hProcess, TimeLimitMilliseconds) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(started.hProcess, &exitCode);
    while (ended && !JobIsEmpty(job)) {
        ended = GetTickCount64() < deadline;
        Sleep(PollMilliseconds);
    }
    if (!ended) {
        TerminateJobObject(job, 1);
        std::printf("timeout\n");
        return 1;
    }
    std::printf("exit %lu\n", exitCode);
    return 0;
}
