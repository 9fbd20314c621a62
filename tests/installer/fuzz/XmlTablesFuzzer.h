#pragma once

// The body of both table fuzzers: the parser runs on a NUL-terminated copy of the input, and a
// table it accepts names only files inside the folder, with sizes and offsets that are counts.
#include "installer/XmlTables.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace NexluminaBootStrapper::Fuzzing {

template <class Table, class Check>
int RunTableParser(const uint8_t* data, std::size_t size, bool (*parse)(char*, Table&, String&), Check check)
{
    std::vector<char> text(data, data + size);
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
