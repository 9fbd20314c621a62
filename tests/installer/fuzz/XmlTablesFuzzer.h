#pragma once

// The body of both table fuzzers: the parser runs on a NUL-terminated copy of the text that the
// input stands for (long ones too, see FuzzText), and a table it accepts names only files inside the
// folder, with sizes and offsets that are counts.
#include "installer/XmlTables.h"
#include "tests/support/FuzzText.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace NexluminaBootStrapper::Fuzzing {

template <class Table, class Check>
int RunTableParser(const uint8_t* data, std::size_t size, bool (*parse)(char*, Table&, String&), Check check)
{
    // A quarter of the usual length: a name deep enough for a square cost to show, while the
    // sanitizer's look at the whole rest of the text at each markup search stays well within the
    // time limit.
    const Testing::FuzzText input(data, size, std::size_t(256) << 10);
    std::vector<char> text(input.Data(), input.Data() + input.Size());
    text.push_back('\0');
    Table table;
    String error;
    if (!parse(text.data(), table, error)) {
        if (error.IsEmpty()) {
            std::abort();
        }
        return 0;
    }
    check(table);
    return 0;
}

inline void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace NexluminaBootStrapper::Fuzzing
