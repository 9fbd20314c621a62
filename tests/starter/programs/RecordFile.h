#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a test program saw, as lines of a name, a tab and a value, written in full or not at all to
// "<name>.txt" in the folder that NX_STARTER_RECORDS names.
using RecordLines = std::vector<std::pair<std::wstring_view, std::wstring>>;

void WriteRecord(std::wstring_view name, const RecordLines& lines);

// The file name of this module's own path.
std::wstring OwnFileName(void* module);
std::wstring OwnPath(void* module);

// An environment variable's value; empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name);
