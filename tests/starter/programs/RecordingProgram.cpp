// Records its own path, its command line and the arguments that the Windows rules read from it,
// then ends with the exit code that NX_RECORDING_EXIT_CODE gives (0 without it).
#include "RecordFile.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

int wmain() {
    RecordLines lines{{L"program", OwnPath(nullptr)}, {L"commandline", GetCommandLineW()}};
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        lines.emplace_back(L"argument", arguments[i]);
    }
    LocalFree(arguments);
    WriteRecord(OwnFileName(nullptr), lines);
    return static_cast<int>(std::wcstoul(EnvironmentValue(L"NX_RECORDING_EXIT_CODE").c_str(), nullptr, 10));
}
