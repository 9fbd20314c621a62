#include "RecordFile.h"

#include <windows.h>

#include <array>

namespace {

std::string Utf8(std::wstring_view text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

} // namespace

std::wstring EnvironmentValue(const wchar_t* name) {
    std::array<wchar_t, 4096> value{};
    const DWORD length = GetEnvironmentVariableW(name, value.data(), value.size());
    return length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

std::wstring OwnPath(void* module) {
    std::array<wchar_t, 2048> path{};
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), path.data(), path.size());
    return std::wstring(path.data(), length);
}

std::wstring OwnFileName(void* module) {
    const std::wstring path = OwnPath(module);
    return path.substr(path.find_last_of(L"\\/") + 1);
}

void WriteRecord(std::wstring_view name, const RecordLines& lines) {
    std::string text;
    for (const auto& [key, value] : lines) {
        text += Utf8(key) + '\t' + Utf8(value) + '\n';
    }
    const std::wstring folder = EnvironmentValue(L"NX_STARTER_RECORDS");
    const std::wstring path = folder + L"\\" + std::wstring(name) + L".txt";
    const std::wstring partial = path + L".partial";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (wrote && written == text.size()) {
        MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}
